/*
 * Registers the handlers of the dialog and clipboard facilities. Each handler reads its JSON
 * arguments on the calling thread and runs the wx work inside host_.run_on_main, with captured
 * locals carrying the results back, then turns them into JSON. A failed run_on_main returns its
 * error. Paths the user picks in file or folder dialogs are added to env().paths before they are
 * returned.
 */
#include "framework/wx/wx_facilities.h"

#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace velkin {
namespace {

// "Name (*.a;*.b)|*.a;*.b|..." from [{name, extensions}].
wxString wildcard_of(const Json& filters) {
    // For [{name:"Images", extensions:["png","jpg"]}] the result is "Images
    // (*.png;*.jpg)|*.png;*.jpg". Non-object filters, non-string extensions and filters with no
    // extensions are skipped, a missing name becomes "Files", and with nothing left the wildcard
    // is "*".
    std::string out;
    if (filters.is_array()) {
        for (const auto& f : filters) {
            if (!f.is_object()) continue;
            std::string patterns;
            for (const auto& e : f.value("extensions", Json::array()))
                if (e.is_string())
                    patterns += (patterns.empty() ? "*." : ";*.") + e.get<std::string>();
            if (patterns.empty()) continue;
            if (!out.empty()) out += "|";
            out += f.value("name", std::string("Files")) + " (" + patterns + ")|" + patterns;
        }
    }
    return wxString::FromUTF8(out.empty() ? "*" : out);
}

// A missing or non-object "options" gives an empty object, so the value() calls below fall back to
// their defaults.
Json options_of(const Json& args) {
    auto it = args.find("options");
    return (it != args.end() && it->is_object()) ? *it : Json::object();
}

}  // namespace

WxDialogFacility::WxDialogFacility(std::shared_ptr<FacilityEnvironment> environment,
                                   WxWindowHost& host)
    : FacilityBase("dialog", std::move(environment)), host_(host) {
    // A chosen path opens to the file-system facility, as the user picked it.
    on("open", [this](const Json& args, const FacilityCall&) -> Result<Json> {
        Json o = options_of(args);
        const bool multiple = o.value("multiple", false);
        const bool directory = o.value("directory", false);
        std::vector<std::string> picked;
        // The lambda captures by reference; the worker waits for run_on_main, which keeps o and
        // picked alive while the dialog is open.
        Status st = host_.run_on_main([&]() -> Status {
            wxWindow* parent = host_.frame("main");
            // A folder dialog yields at most one path, but with "multiple" set the result is still
            // wrapped in an array.
            if (directory) {
                wxDirDialog dialog(parent, wxString::FromUTF8(o.value("title", std::string())),
                                   wxString::FromUTF8(o.value("defaultPath", std::string())));
                if (dialog.ShowModal() == wxID_OK) picked.push_back(dialog.GetPath().utf8_string());
                return {};
            }
            long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (multiple ? wxFD_MULTIPLE : 0);
            wxFileDialog dialog(parent, wxString::FromUTF8(o.value("title", std::string())),
                                wxString::FromUTF8(o.value("defaultPath", std::string())), "",
                                wildcard_of(o.value("filters", Json::array())), style);
            // Cancelling leaves picked empty and is not an error.
            if (dialog.ShowModal() != wxID_OK) return {};
            wxArrayString paths;
            dialog.GetPaths(paths);
            for (const auto& p : paths) picked.push_back(p.utf8_string());
            return {};
        });
        if (!st) return std::move(st).take_error();
        for (const auto& p : picked) env().paths.add_allowed_path(p);
        // The result is null when cancelled, an array when "multiple" is set, and otherwise the
        // single path string.
        if (picked.empty()) return Json(nullptr);
        if (multiple) return Json(picked);
        return Json(picked.front());
    });
    on("save", [this](const Json& args, const FacilityCall&) -> Result<Json> {
        Json o = options_of(args);
        std::string chosen;
        Status st = host_.run_on_main([&]() -> Status {
            // wxFD_OVERWRITE_PROMPT makes the dialog ask before replacing an existing file, so OK
            // means the user accepted the overwrite.
            wxFileDialog dialog(
                host_.frame("main"), wxString::FromUTF8(o.value("title", std::string())),
                wxString::FromUTF8(o.value("defaultPath", std::string())), "",
                wildcard_of(o.value("filters", Json::array())), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetPath().utf8_string();
            return {};
        });
        if (!st) return std::move(st).take_error();
        if (chosen.empty()) return Json(nullptr);
        env().paths.add_allowed_path(chosen);
        return Json(chosen);
    });
    // Builds one handler per button set; buttons is captured by value, so each registered handler
    // keeps its own set.
    auto message_box = [this](long buttons) {
        return [this, buttons](const Json& args, const FacilityCall&) -> Result<Json> {
            std::string message = args.value("message", std::string());
            std::string title = args.value("title", std::string("Velkin"));
            std::string kind = args.value("kind", std::string("info"));
            // A kind of "error" or "warning" picks that icon; any other value, or no kind, gives
            // the information icon.
            long icon = kind == "error" ? wxICON_ERROR
                                        : (kind == "warning" ? wxICON_WARNING : wxICON_INFORMATION);
            int answer = wxID_OK;
            Status st = host_.run_on_main([&]() -> Status {
                wxMessageDialog dialog(host_.frame("main"), wxString::FromUTF8(message),
                                       wxString::FromUTF8(title), buttons | icon);
                answer = dialog.ShowModal();
                return {};
            });
            if (!st) return std::move(st).take_error();
            // A plain message returns null; ask returns true for Yes, and confirm returns true for
            // OK and false for No or Cancel.
            if (buttons == wxOK) return Json(nullptr);
            return Json(answer == wxID_YES || answer == wxID_OK);
        };
    };
    on("message", message_box(wxOK));
    on("ask", message_box(wxYES_NO));
    on("confirm", message_box(wxOK | wxCANCEL));
}

WxClipboardFacility::WxClipboardFacility(std::shared_ptr<FacilityEnvironment> environment,
                                         WxWindowHost& host)
    : FacilityBase("clipboard-manager", std::move(environment)), host_(host) {
    on("read_text", [this](const Json&, const FacilityCall&) -> Result<Json> {
        std::string text;
        Status st = host_.run_on_main([&]() -> Status {
            // wxClipboardLocker opens the clipboard for this scope and closes it at the end; a
            // failed open is reported as unavailable.
            wxClipboardLocker lock;
            if (!lock) return Error{"the clipboard is not available"};
            // Only Unicode text is read; any other clipboard content gives an error rather than an
            // empty string.
            if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
                return Error{"the clipboard holds no text"};
            wxTextDataObject data;
            wxTheClipboard->GetData(data);
            text = data.GetText().utf8_string();
            return {};
        });
        if (!st) return std::move(st).take_error();
        return Json(text);
    });
    on("write_text", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto text = text_arg(args, "text", call);
        if (!text) return std::move(text).take_error();
        Status st = host_.run_on_main([&]() -> Status {
            wxClipboardLocker lock;
            if (!lock) return Error{"the clipboard is not available"};
            // The clipboard takes ownership of the data object, and Flush keeps the text available
            // after this program exits.
            wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(*text)));
            wxTheClipboard->Flush();
            return {};
        });
        if (!st) return std::move(st).take_error();
        return Json(nullptr);
    });
}

}  // namespace velkin
