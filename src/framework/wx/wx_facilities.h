// The facilities that need the desktop: file and message dialogs, and the clipboard. Their work
// runs on the main thread; the facility's worker waits for it.
#pragma once

#include "facilities/facility_base.h"
#include "framework/wx/wx_window_host.h"

namespace velkin {

class WxDialogFacility final : public FacilityBase {
  public:
    WxDialogFacility(std::shared_ptr<FacilityEnvironment> env, WxWindowHost& host);

  private:
    WxWindowHost& host_;
};

class WxClipboardFacility final : public FacilityBase {
  public:
    WxClipboardFacility(std::shared_ptr<FacilityEnvironment> env, WxWindowHost& host);

  private:
    WxWindowHost& host_;
};

}  // namespace velkin
