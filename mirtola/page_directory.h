// The private directory that holds a run's page files, removed on every way out.
#pragma once

#include <string>

namespace mirtola {

// A directory made for one run (mkdtemp under TMPDIR, else /tmp). While it exists, an
// interrupting signal removes it before the program ends.
struct PageDirectory {
    std::string path;  // empty: none made
    PageDirectory() = default;
    PageDirectory(const PageDirectory&) = delete;
    PageDirectory& operator=(const PageDirectory&) = delete;
    ~PageDirectory();
};

// 0, or -1 with errno set when no directory could be made.
int make_page_directory(PageDirectory& directory);

// Full name of the page file of a page slot ("8.tmp", "4.tmp", "5.tmp").
std::string page_file_path(const PageDirectory& directory, int slot);

// Removes the page files, the directory and the signal cleanup; harmless when none was made.
void remove_page_directory(PageDirectory& directory);

}  // namespace mirtola
