// Key injection on Windows: the records go to SendInput in one call, so no other input can come
// between them.
#include <windows.h>

#include <vector>

#include "host/keyboard/key_injector.hpp"
#include "host/keyboard/scan_codes.hpp"

namespace kavro::host::keyboard {
namespace {

static_assert(kKeyEventExtendedKey == KEYEVENTF_EXTENDEDKEY && kKeyEventKeyUp == KEYEVENTF_KEYUP &&
              kKeyEventScanCode == KEYEVENTF_SCANCODE);

#if defined(_WIN64)
static_assert(sizeof(INPUT) == 40, "a keyboard input record is 40 bytes on 64-bit Windows");
#endif

class SendInputKeyInjector final : public KeyInjector {
 public:
  bool inject(std::span<const KeyRecord> records) override {
    inputs_.assign(records.size(), INPUT{});
    for (std::size_t i = 0; i < records.size(); ++i) {
      INPUT& input = inputs_[i];
      input.type = INPUT_KEYBOARD;
      // The virtual key with at most the key-up flag, or the scan code with the scan-code (and
      // extended-key) flags; never the Unicode flag.
      const WindowsKeyInput fields = windowsKeyInput(records[i]);
      input.ki.wVk = fields.wVk;
      input.ki.wScan = fields.wScan;
      input.ki.dwFlags = fields.dwFlags;
      input.ki.time = 0;  // the system stamps the event
      input.ki.dwExtraInfo = 0;
    }
    const UINT inserted = SendInput(static_cast<UINT>(inputs_.size()), inputs_.data(),
                                    static_cast<int>(sizeof(INPUT)));
    // Fewer inserted than given (input blocked, or a target with higher rights): no retry and no
    // compensating releases.
    return inserted == inputs_.size();
  }

 private:
  std::vector<INPUT> inputs_;
};

}  // namespace

KeyInjector& systemKeyInjector() {
  static SendInputKeyInjector injector;
  return injector;
}

}  // namespace kavro::host::keyboard
