#include "commands/error_text.h"

namespace velkin {

std::string format_error_chain(const std::vector<std::string>& chain) {
    std::string out;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i) out += " | caused by: ";
        out += chain[i];
    }
    return out;
}

namespace {
void collect(const std::exception& e, std::vector<std::string>& out) {
    out.emplace_back(e.what());
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        collect(inner, out);
    } catch (...) {
    }
}
}  // namespace

std::string format_error_chain(const std::exception& error) {
    std::vector<std::string> chain;
    collect(error, chain);
    return format_error_chain(chain);
}

std::optional<std::string> json_value_to_text(const std::optional<Json>& value) {
    if (!value || value->is_null()) return std::nullopt;
    // Stored JSON texts are canonical: object members in ascending byte order at every depth,
    // whatever order the page sent them in (nlohmann::json keeps objects as sorted maps).
    const nlohmann::json sorted(*value);
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velkin
