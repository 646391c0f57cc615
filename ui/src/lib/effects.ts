import type { EffectMessage, EffectResult, VoiceInfo } from './protocol';

// Carries out the core's effects in this view. Every effect answers exactly once; audio and
// speech answer when they end, so the core can wait for them (it keeps its own safety timeout).
//
// Arguments:
//   scroll.top       {smooth: bool}
//   window.open      {url}
//   clipboard.write  {text}
//   audio.play       {url, volume: 0..1}        → ok when playback ends; not ok with the media
//                                                  error's message when it cannot start
//   audio.stop       {target?: effect id}       → pauses that sound (or all); its play answers ok
//   speech.speak     {text, voiceURI?, lang?, volume: 0..1, rate: 0.5..2, pitch: 0..2}
//                                               → ok when the utterance ends or errs (never fails)
//   speech.play      {url, volume: 0..1}        → speech the core rendered to audio (the OBS overlay
//                                                  page has no voices): ok when it ends or errs
//   speech.cancel    {}                         → also stops speech.play audio
//   key.dispatch     {key}                      → a key-down then a key-up event with that key value
//                                                  on this window (keyboard output without the
//                                                  desktop host)
//   file.choose      {accept?, as?: "text" | "dataUrl"}
//                                               → value {name, size, type, text | dataUrl}, or null
//                                                  when the user cancels

type Args = Record<string, unknown>;

const text = (args: Args, key: string): string => {
  const value = args[key];
  return typeof value === 'string' ? value : '';
};
const num = (args: Args, key: string, fallback: number): number => {
  const value = args[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
};
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const failure = (error: unknown): EffectResult => ({
  ok: false,
  message: error instanceof Error ? error.message : String(error),
});

/** Audio elements are held here until they end, so a playing sound is never collected early. */
const playing = new Map<string, HTMLAudioElement>();

function playAudio(id: string, args: Args): Promise<EffectResult> {
  const url = text(args, 'url');
  if (!url) return Promise.resolve({ ok: false, message: 'No audio URL.' });
  const audio = new Audio(url);
  audio.volume = clamp(num(args, 'volume', 0.8), 0, 1);
  playing.set(id, audio);
  return new Promise((resolve) => {
    const finish = (result: EffectResult) => {
      if (playing.get(id) !== audio) return;
      playing.delete(id);
      resolve(result);
    };
    // Only a sound that never started playing fails; a later error just ends the wait.
    let started = false;
    audio.addEventListener('playing', () => {
      started = true;
    });
    audio.addEventListener('ended', () => finish({ ok: true }));
    audio.addEventListener('pause', () => {
      if (!audio.ended) finish({ ok: true, message: 'stopped' });
    });
    // The browser's own words ("The operation is not supported.") do not say what is wrong.
    const unplayable = { ok: false, message: `The sound could not be played: the file is missing or is not a sound (${url}).` };
    audio.addEventListener('error', () => {
      const code = audio.error?.code;
      if (started) finish({ ok: true });
      // MEDIA_ERR_NETWORK (2) and MEDIA_ERR_SRC_NOT_SUPPORTED (4): no file there, or not a sound.
      else if (code === 2 || code === 4) finish(unplayable);
      else finish({ ok: false, message: audio.error?.message || 'The audio could not be loaded.' });
    });
    audio.play().catch((error: unknown) =>
      finish(error instanceof DOMException && error.name === 'NotSupportedError' ? unplayable : failure(error)),
    );
  });
}

/** Ids of the audio elements that carry speech, so cancelling speech stops them too. */
const speechAudio = new Set<string>();

async function playSpeechAudio(id: string, args: Args): Promise<EffectResult> {
  speechAudio.add(id);
  try {
    const result = await playAudio(id, args);
    // Speech never fails the job: an error only ends it.
    return result.ok ? result : { ok: true, message: result.message };
  } finally {
    speechAudio.delete(id);
  }
}

function stopAudio(args: Args): EffectResult {
  const target = text(args, 'target');
  for (const [id, audio] of playing) {
    if (!target || target === id) audio.pause();
  }
  return { ok: true };
}

/** Utterances are held until they end for the same reason as audio elements. */
const speaking = new Set<SpeechSynthesisUtterance>();

function speak(args: Args): Promise<EffectResult> {
  const synth = window.speechSynthesis as SpeechSynthesis | undefined;
  if (!synth) return Promise.resolve({ ok: true, message: 'No speech synthesis.' });
  synth.cancel();
  const utterance = new SpeechSynthesisUtterance(text(args, 'text'));
  const voiceURI = text(args, 'voiceURI');
  const voice = voiceURI ? synth.getVoices().find((v) => v.voiceURI === voiceURI) : undefined;
  if (voice) utterance.voice = voice;
  const lang = text(args, 'lang') || voice?.lang;
  if (lang) utterance.lang = lang;
  utterance.volume = clamp(num(args, 'volume', 1), 0, 1);
  utterance.rate = clamp(num(args, 'rate', 1), 0.5, 2);
  utterance.pitch = clamp(num(args, 'pitch', 1), 0, 2);
  speaking.add(utterance);
  return new Promise((resolve) => {
    const finish = (result: EffectResult) => {
      if (!speaking.delete(utterance)) return;
      resolve(result);
    };
    utterance.onend = () => finish({ ok: true });
    // Speech never fails the job: an error only ends it.
    utterance.onerror = (event) => finish({ ok: true, message: event.error });
    synth.speak(utterance);
  });
}

function dispatchKey(args: Args): EffectResult {
  const key = text(args, 'key');
  for (const type of ['keydown', 'keyup']) {
    window.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true }));
  }
  return { ok: true };
}

function cancelSpeech(): EffectResult {
  (window.speechSynthesis as SpeechSynthesis | undefined)?.cancel();
  for (const id of speechAudio) playing.get(id)?.pause();
  return { ok: true };
}

async function writeClipboard(args: Args): Promise<EffectResult> {
  const value = text(args, 'text');
  try {
    await navigator.clipboard.writeText(value);
    return { ok: true };
  } catch (error) {
    // Plain HTTP pages may lack the async clipboard; the selection copy still works there.
    const area = document.createElement('textarea');
    area.value = value;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    // eslint-disable-next-line @typescript-eslint/no-deprecated -- the only copy path without the async clipboard
    const copied = document.execCommand('copy');
    area.remove();
    return copied ? { ok: true } : failure(error);
  }
}

function openWindow(args: Args): EffectResult {
  const url = text(args, 'url');
  if (!url) return { ok: false, message: 'No URL.' };
  window.open(url, '_blank', 'noopener,noreferrer');
  return { ok: true };
}

export function scrollToTop(container: HTMLElement | null, smooth: boolean): void {
  const run = () => {
    // 'auto' is immediate here (no CSS smooth scrolling is set) and older webviews reject 'instant'.
    const behavior: ScrollBehavior = smooth ? 'smooth' : 'auto';
    container?.scrollTo({ top: 0, behavior });
    window.scrollTo({ top: 0, behavior });
  };
  if (smooth) requestAnimationFrame(run);
  else run();
}

function chooseFile(args: Args): Promise<EffectResult> {
  const input = document.createElement('input');
  input.type = 'file';
  const accept = text(args, 'accept');
  if (accept) input.accept = accept;
  const as = text(args, 'as');
  return new Promise((resolve) => {
    input.addEventListener('cancel', () => resolve({ ok: true, value: null }));
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file) {
        resolve({ ok: true, value: null });
        return;
      }
      const reader = new FileReader();
      reader.onerror = () => resolve({ ok: false, message: reader.error?.message ?? 'The file could not be read.' });
      reader.onload = () => {
        const content = typeof reader.result === 'string' ? reader.result : '';
        const value = { name: file.name, size: file.size, type: file.type, [as === 'dataUrl' ? 'dataUrl' : 'text']: content };
        resolve({ ok: true, value });
      };
      if (as === 'dataUrl') reader.readAsDataURL(file);
      else reader.readAsText(file);
    });
    input.click();
  });
}

export interface EffectContext {
  scrollContainer(): HTMLElement | null;
}

export async function runEffect(message: EffectMessage, context: EffectContext): Promise<EffectResult> {
  const args = message.args ?? {};
  try {
    switch (message.effect) {
      case 'scroll.top':
        scrollToTop(context.scrollContainer(), args.smooth === true);
        return { ok: true };
      case 'window.open':
        return openWindow(args);
      case 'clipboard.write':
        return await writeClipboard(args);
      case 'audio.play':
        return await playAudio(message.id, args);
      case 'audio.stop':
        return stopAudio(args);
      case 'speech.speak':
        return await speak(args);
      case 'speech.play':
        return await playSpeechAudio(message.id, args);
      case 'speech.cancel':
        return cancelSpeech();
      case 'key.dispatch':
        return dispatchKey(args);
      case 'file.choose':
        return await chooseFile(args);
      default:
        return { ok: false, message: `Unknown effect: ${message.effect}` };
    }
  } catch (error) {
    return failure(error);
  }
}

export function listVoices(): VoiceInfo[] {
  const synth = window.speechSynthesis as SpeechSynthesis | undefined;
  if (!synth) return [];
  return synth.getVoices().map((voice) => ({
    name: voice.name,
    lang: voice.lang,
    voiceURI: voice.voiceURI,
    default: voice.default,
  }));
}

/**
 * Reports the voice list, and whether this webview has speech synthesis at all (voices may load
 * late), now and whenever the speech engine changes the list.
 */
export function watchVoices(report: (voices: VoiceInfo[], speech: boolean) => void): () => void {
  const synth = window.speechSynthesis as SpeechSynthesis | undefined;
  report(listVoices(), synth !== undefined);
  if (!synth) return () => undefined;
  const onChange = () => report(listVoices(), true);
  synth.addEventListener('voiceschanged', onChange);
  return () => synth.removeEventListener('voiceschanged', onChange);
}
