/*
 * Maps application-origin URLs to asset paths and answers wxWebView requests for the app scheme
 * with the bytes and content type from serve_asset.
 */
#include "framework/wx/asset_scheme_handler.h"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include "framework/asset_server.h"

namespace velkin {

std::string app_url(const std::string& page) {
    if (is_app_url(page)) return page;
    std::string path = page;
    if (path.empty() || path.front() != '/') path = "/" + path;
    return std::string(kAppOrigin) + path;
}

bool is_app_url(const std::string& url) {
    const std::string origin = kAppOrigin;
    return url.size() >= origin.size() && url.compare(0, origin.size(), origin) == 0 &&
           (url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?');
}

wxFSFile* AssetSchemeHandler::GetFile(const wxString& uri) {
    std::string url = uri.utf8_string();
    if (!is_app_url(url)) return nullptr;  // another host under our scheme: nothing
    // Everything after the origin, query included, is passed to serve_asset; a bare origin asks
    // for "/".
    std::string path = url.substr(std::string(kAppOrigin).size());
    auto served = serve_asset(*assets_, path.empty() ? "/" : path);
    if (!served) return nullptr;
    wxMemoryOutputStream out;
    out.Write(served->body.data(), served->body.size());
    auto* stream = new wxMemoryInputStream(out);  // owns a copy of the bytes
    return new wxFSFile(stream, uri, wxString::FromUTF8(served->content_type), wxString(),
                        wxDateTime::Now());
}

}  // namespace velkin
