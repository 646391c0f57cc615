// Key injection on Windows: the records go to SendInput in one call, so no other input can come
// between them.
#include <windows.h>

#include <vector>

#include "host/keyboard/key_injector.hpp"

namespace kavro::host::keyboard {
namespace {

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
      input.ki.wVk = records[i].virtualKey;
      input.ki.wScan = 0;
      // Only the key-up flag, never the extended-key, scan-code or Unicode flags.
      input.ki.dwFlags = records[i].release ? KEYEVENTF_KEYUP : 0;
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
