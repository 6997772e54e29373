// Serves the application's own scheme (velkinapp://localhost/...) from the asset server.
#pragma once

#include <wx/webview.h>

#include <memory>

#include "framework/asset_provider.h"

namespace velkin {

inline constexpr const char* kAppScheme = "velkinapp";
inline constexpr const char* kAppOrigin = "velkinapp://localhost";

// "index.html?x=1" -> "velkinapp://localhost/index.html?x=1"; absolute app URLs stay.
std::string app_url(const std::string& page);
bool is_app_url(const std::string& url);

class AssetSchemeHandler final : public wxWebViewHandler {
  public:
    explicit AssetSchemeHandler(std::shared_ptr<const AssetProvider> assets)
        : wxWebViewHandler(kAppScheme), assets_(std::move(assets)) {}
    wxFSFile* GetFile(const wxString& uri) override;

  private:
    std::shared_ptr<const AssetProvider> assets_;
};

}  // namespace velkin
