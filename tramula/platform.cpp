// The machine's set-up from the environment: card jumpers, line filter, sample source, port log.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "errors.h"

namespace tramula {

bool set_up_machine(Machine& m, std::string& log_path) {
    CardJumpers jumpers;
    const char* card = std::getenv("TRAMULA_CARD");
    if (card && *card && !parse_card_jumpers(card, jumpers)) {
        std::fprintf(stderr, "tramula: TRAMULA_CARD no valida: \"%s\" (por ejemplo \"A220 I5 D1\")\n", card);
        return false;
    }
    FilterSetting filter;
    const char* filter_text = std::getenv("TRAMULA_FILTER");
    if (filter_text && *filter_text && !parse_filter_setting(filter_text, filter)) {
        std::fprintf(stderr, "tramula: TRAMULA_FILTER no valido: \"%s\" (\"off\" o un corte en Hz)\n", filter_text);
        return false;
    }
    const char* input = std::getenv("TRAMULA_INPUT");
    std::string error;
    std::unique_ptr<SampleSource> source;
    std::error_code ignored;
    if (input && *input && std::filesystem::exists(input, ignored)) {
        source = open_file_source(input, error);
    } else {
        source = open_device_source(input ? input : "", error);
    }
    if (!source) {
        std::fprintf(stderr, "tramula: no se puede abrir la entrada \"%s\": %s\n", input ? input : "(por defecto)", error.c_str());
        return false;
    }
    machine_reset(m, jumpers, std::move(source), filter);
    const char* log = std::getenv("TRAMULA_PORT_LOG");
    log_path = log ? log : "";
    m.logging = !log_path.empty();
    return true;
}

bool power_off(Machine& m, const std::string& log_path) {
    m.line.source.reset();
    if (log_path.empty()) return true;
    std::FILE* f = std::fopen(log_path.c_str(), "w");
    if (!f) {
        console::report_error(errno);
        return false;
    }
    int error = 0;
    for (const PortWrite& w : m.port_log) {
        if (std::fprintf(f, "%03X %02X\n", w.port, w.value) < 0) {
            error = errno;
            break;
        }
    }
    if (std::fclose(f) != 0 && error == 0) error = errno;
    if (error != 0) console::report_error(error);
    return error == 0;
}

}  // namespace tramula
