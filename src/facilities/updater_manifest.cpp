/*
 * Reads the release manifest served by the update endpoints, picks the running platform's entry
 * from it and fills in endpoint URL templates. parse_release_manifest keeps the whole platforms
 * object, which platform_release later searches by platform key; the updater's check uses the two
 * in that order.
 */
#include "facilities/updater_manifest.h"

#include "common/text_forms.h"

namespace velkin {
namespace {

// Searching again from pos + to.size() skips the text just inserted, so a value that itself
// contains the placeholder is not expanded again.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// A missing or null field gives an empty optional; any other non-string value is an error rather
// than being ignored.
Result<std::optional<std::string>> optional_text(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string())
        return Error{std::string("the release JSON's `") + key + "` field is not a string"};
    return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(const std::string& body) {
    // Parsing without exceptions yields a discarded value on bad JSON, and the object test turns
    // that into an error.
    Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Error{"the release JSON could not be read: it is not a JSON object"};
    ReleaseManifest m;
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string())
        return Error{"the release JSON has no `version` text"};
    m.version_text = version->get<std::string>();
    auto parsed = parse_semver(m.version_text);
    if (!parsed)
        return Error{"the release JSON's `version` is not a semantic version: " + m.version_text};
    m.version = *parsed;
    auto notes = optional_text(doc, "notes");
    if (!notes) return std::move(notes).take_error();
    m.notes = *notes;
    auto date = optional_text(doc, "pub_date");
    if (!date) return std::move(date).take_error();
    m.pub_date = *date;
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        return Error{"the release JSON has no `platforms` object"};
    // The platforms object is kept whole, and entries are checked only when platform_release looks
    // one up.
    m.platforms = *platforms;
    return m;
}

Result<PlatformRelease> platform_release(const ReleaseManifest& manifest,
                                         const std::string& platform_key) {
    auto entry = manifest.platforms.find(platform_key);
    if (entry == manifest.platforms.end() || !entry->is_object())
        return Error{"the platform `" + platform_key +
                     "` was not found on the response `platforms` object"};
    auto url = entry->find("url");
    // An empty url or signature is treated the same as a missing one.
    if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
        return Error{"the `url` field was not set on the updater response"};
    auto signature = entry->find("signature");
    if (signature == entry->end() || !signature->is_string() ||
        signature->get<std::string>().empty())
        return Error{"the `signature` field was not set on the updater response"};
    return PlatformRelease{url->get<std::string>(), signature->get<std::string>()};
}

std::string expand_endpoint(std::string url_template, const std::string& target,
                            const std::string& arch, const std::string& current_version) {
    for (const auto& [name, value] : {std::pair<std::string, const std::string&>{"target", target},
                                      {"arch", arch},
                                      {"current_version", current_version}}) {
        // Each value is percent-encoded once and then put in place of all three spellings of its
        // placeholder.
        const std::string encoded_value = percent_encode(value);
        replace_all(url_template, "{{" + name + "}}", encoded_value);
        replace_all(url_template, "%7B%7B" + name + "%7D%7D", encoded_value);
        replace_all(url_template, "%7b%7b" + name + "%7d%7d", encoded_value);
    }
    return url_template;
}

}  // namespace velkin
