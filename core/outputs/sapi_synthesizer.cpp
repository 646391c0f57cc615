// The Windows synthesizer: SAPI speaking into a memory stream (no sound device involved).
#include <windows.h>
// windows.h first: sapi.h needs its types.
#include <objbase.h>
#include <sapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/outputs/speech_synthesizer.hpp"

namespace kavro::outputs {
namespace {

// Used both for the format SAPI renders in and for the header wavFile writes; if the two differed,
// the clip would play at the wrong speed and pitch.
constexpr int kSampleRate = 22050;
// The voices' token category (the documented SPCAT_VOICES).
constexpr const wchar_t* kVoicesCategory =
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// Releases a COM interface at the end of its scope.
template <class T>
struct Com {
  // One owned reference, or null while nothing was created. An instance must not be copied, since
  // both copies would release the same reference.
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  // For creation calls that write an interface pointer. It does not release a pointer already
  // held, so fill each instance once.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Only failing codes throw; S_FALSE and other success codes pass. `what` completes the sentence,
// as in "SAPI: speaking failed."
void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw SpeechError(std::string("SAPI: ") + what + " failed.");
}

std::wstring wide(std::string_view text) {
  // MultiByteToWideChar reports failure for a length of 0, so without this an empty text would
  // throw below.
  if (text.empty()) return {};
  // The first call only measures, in UTF-16 units; the second fills a string of exactly that size.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) throw SpeechError("SAPI: the text is not valid UTF-8.");
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The text as SAPI markup: escaped, with the pitch as an absolute middle (-10..10).
std::wstring markup(const SpeechRequest& request) {
  std::wstring escaped;
  // Speak parses the result as XML, so a bare "<" or "&" in the text would be taken for markup: "a
  // < b" goes out as "a &lt; b".
  for (wchar_t c : wide(request.text)) {
    switch (c) {
      case L'&':
        escaped += L"&amp;";
        break;
      case L'<':
        escaped += L"&lt;";
        break;
      case L'>':
        escaped += L"&gt;";
        break;
      case L'"':
        escaped += L"&quot;";
        break;
      default:
        escaped += c;
    }
  }
  // A pitch that is NaN or infinite becomes the neutral 1. The range 0..2 then maps linearly: 0
  // gives -10, 1 gives 0 and 1.5 gives 5.
  double pitch = std::isfinite(request.pitch) ? std::clamp(request.pitch, 0.0, 2.0) : 1.0;
  long middle = std::lround((pitch - 1) * 10);
  return L"<pitch absmiddle=\"" + std::to_wstring(middle) + L"\">" + escaped + L"</pitch>";
}

// SAPI's voice attribute for a primary language tag (its hexadecimal language id).
const wchar_t* languageAttribute(const std::string& language) {
  if (language == "ar") return L"Language=401";
  if (language == "en") return L"Language=409";
  return nullptr;
}

// Best effort: when the category cannot be opened or no installed voice matches, it returns
// without an error and the text is spoken by the default voice.
void chooseVoice(ISpVoice& voice, const std::string& language) {
  const wchar_t* attribute = languageAttribute(language);
  if (attribute == nullptr) return;  // the default voice
  Com<ISpObjectTokenCategory> category;
  if (FAILED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                              IID_ISpObjectTokenCategory,
                              reinterpret_cast<void**>(category.out()))) ||
      FAILED(category->SetId(kVoicesCategory, FALSE))) {
    return;
  }
  Com<IEnumSpObjectTokens> tokens;
  if (FAILED(category->EnumTokens(attribute, nullptr, tokens.out())) || tokens.p == nullptr) return;
  Com<ISpObjectToken> token;
  ULONG fetched = 0;
  if (SUCCEEDED(tokens->Next(1, token.out(), &fetched)) && fetched == 1) voice.SetVoice(token.p);
}

class SapiSynthesizer final : public SpeechSynthesizer {
 public:
  std::string renderWav(const SpeechRequest& request) override {
    // Each render initialises COM on the calling (worker) thread for itself.
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // while COM is still initialised. CoUninitialize may only balance a successful CoInitializeEx,
    // hence the flag.
    struct Uninit {
      bool active;
      ~Uninit() {
        if (active) CoUninitialize();
      }
    } uninit{SUCCEEDED(init)};

    Com<ISpVoice> voice;
    check(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                           reinterpret_cast<void**>(voice.out())),
          "creating the voice");
    Com<IStream> memory;
    check(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), "creating the memory stream");
    Com<ISpStream> stream;
    check(CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_ISpStream,
                           reinterpret_cast<void**>(stream.out())),
          "creating the audio stream");
    // Must describe the same audio as wavFile's header: one channel of 16 bits makes 2 bytes per
    // frame, so 22050 frames take 44100 bytes a second.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kSampleRate * 2;
    check(stream->SetBaseStream(memory.p, SPDFID_WaveFormatEx, &format), "binding the stream");
    check(voice->SetOutput(stream.p, TRUE), "setting the output");

    chooseVoice(*voice.p, speechLanguage(request.lang, request.text));
    // Rate 0.5..2 onto SAPI's -10..10, where 10 is about three times as fast.
    double rate = std::isfinite(request.rate) ? std::clamp(request.rate, 0.5, 2.0) : 1.0;
    // Logarithmic, so that slowing and speeding up are symmetric: rate 2 gives log 2 / log 3 × 10
    // ≈ 6.3, set as 6, rate 0.5 gives -6 and rate 1 gives 0.
    voice->SetRate(std::clamp(std::lround(std::log(rate) / std::log(3.0) * 10), -10L, 10L));
    double volume = std::isfinite(request.volume) ? std::clamp(request.volume, 0.0, 1.0) : 1.0;
    voice->SetVolume(static_cast<USHORT>(std::lround(volume * 100)));

    std::wstring text = markup(request);
    // Without the asynchronous flag the call returns only when the whole text is rendered, so the
    // stream is complete when its size is read below.
    check(voice->Speak(text.c_str(), SPF_IS_XML, nullptr), "speaking");
    stream->Close();

    STATSTG stat{};
    check(memory->Stat(&stat, STATFLAG_NONAME), "reading the stream size");
    HGLOBAL global = nullptr;
    check(GetHGlobalFromStream(memory.p, &global), "reading the stream");
    // The size comes from the stream, because the memory block behind it can be larger than what
    // was written.
    const auto bytes = static_cast<std::size_t>(stat.cbSize.QuadPart);
    std::vector<std::int16_t> samples(bytes / 2);
    if (const void* data = GlobalLock(global)) {
      std::memcpy(samples.data(), data, samples.size() * 2);
      GlobalUnlock(global);
    }
    return wavFile(samples, kSampleRate);
  }
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() {
  return std::make_unique<SapiSynthesizer>();
}

}  // namespace kavro::outputs
