import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runEffect } from './effects';
import type { EffectMessage } from './protocol';

const context = { scrollContainer: () => null };
const effect = (id: string, name: string, args: Record<string, unknown>): EffectMessage => ({
  type: 'effect',
  id,
  effect: name,
  args,
});

/** An audio element as far as the effects use it; the test plays the media events. */
class FakeAudio extends EventTarget {
  static last: FakeAudio | null = null;
  static refuseWith: string | Error | null = null;
  volume = 1;
  ended = false;
  error: { code?: number; message: string } | null = null;
  constructor(public src: string) {
    super();
    FakeAudio.last = this;
  }
  play() {
    const refusal = FakeAudio.refuseWith;
    if (refusal === null) return Promise.resolve();
    return Promise.reject(typeof refusal === 'string' ? new Error(refusal) : refusal);
  }
  pause() {
    this.dispatchEvent(new Event('pause'));
  }
  emit(type: string) {
    if (type === 'ended') this.ended = true;
    this.dispatchEvent(new Event(type));
  }
}

class FakeUtterance {
  voice: unknown = null;
  lang = '';
  volume = 1;
  rate = 1;
  pitch = 1;
  onend: (() => void) | null = null;
  onerror: ((event: { error: string }) => void) | null = null;
  constructor(public text: string) {}
}

function fakeSpeech() {
  const spoken: FakeUtterance[] = [];
  const calls: string[] = [];
  const voices = [
    { voiceURI: 'urn:ar', name: 'Laila', lang: 'ar-SA', default: false },
    { voiceURI: 'urn:en', name: 'Amy', lang: 'en-GB', default: true },
  ];
  return {
    spoken,
    calls,
    synth: {
      getVoices: () => voices,
      cancel: () => calls.push('cancel'),
      speak: (utterance: FakeUtterance) => {
        calls.push('speak');
        spoken.push(utterance);
      },
    },
  };
}

function lastAudio(): FakeAudio {
  if (!FakeAudio.last) throw new Error('no audio element was made');
  return FakeAudio.last;
}

function first<T>(list: T[]): T {
  const [item] = list;
  if (item === undefined) throw new Error('nothing was spoken');
  return item;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('audio.play', () => {
  beforeEach(() => vi.stubGlobal('Audio', FakeAudio));
  afterEach(() => vi.unstubAllGlobals());

  it('answers when playback ends, with the volume clamped', async () => {
    const done = runEffect(effect('a1', 'audio.play', { url: '/media/x.mp3', volume: 3 }), context);
    const audio = lastAudio();
    expect(audio.src).toBe('/media/x.mp3');
    expect(audio.volume).toBe(1);
    let settled = false;
    void done.then(() => (settled = true));
    audio.emit('playing');
    await tick();
    expect(settled).toBe(false);
    audio.emit('ended');
    expect(await done).toEqual({ ok: true });
  });

  it('fails with the media error when the sound cannot be loaded', async () => {
    const done = runEffect(effect('a2', 'audio.play', { url: 'file:///C:/a.mp3', volume: 0.5 }), context);
    const audio = lastAudio();
    audio.error = { message: 'MEDIA_ELEMENT_ERROR: Format error' };
    audio.emit('error');
    expect(await done).toEqual({ ok: false, message: 'MEDIA_ELEMENT_ERROR: Format error' });
  });

  it('names a missing or unplayable sound file plainly', async () => {
    const unplayable = { ok: false, message: 'The sound could not be played: the file is missing or is not a sound (file:///home/you/x.mp3).' };
    const loading = runEffect(effect('a5', 'audio.play', { url: 'file:///home/you/x.mp3', volume: 0.5 }), context);
    const audio = lastAudio();
    audio.error = { code: 4, message: 'The operation is not supported.' };
    audio.emit('error');
    expect(await loading).toEqual(unplayable);

    FakeAudio.refuseWith = new DOMException('The operation is not supported.', 'NotSupportedError');
    try {
      const refused = runEffect(effect('a6', 'audio.play', { url: 'file:///home/you/x.mp3', volume: 0.5 }), context);
      expect(await refused).toEqual(unplayable);
    } finally {
      FakeAudio.refuseWith = null;
    }
  });

  it('fails with the reason when the webview refuses to start playback', async () => {
    FakeAudio.refuseWith = 'play() failed because the user did not interact with the document first.';
    try {
      const done = runEffect(effect('a4', 'audio.play', { url: '/media/x.mp3', volume: 0.5 }), context);
      expect(await done).toEqual({ ok: false, message: FakeAudio.refuseWith });
    } finally {
      FakeAudio.refuseWith = null;
    }
  });

  it('treats an error after playback started as the end', async () => {
    const done = runEffect(effect('a3', 'audio.play', { url: '/media/x.mp3', volume: 0.5 }), context);
    const audio = lastAudio();
    audio.emit('playing');
    audio.error = { message: 'network' };
    audio.emit('error');
    expect(await done).toEqual({ ok: true });
  });
});

describe('speech.play (speech the core rendered, on the overlay page)', () => {
  beforeEach(() => vi.stubGlobal('Audio', FakeAudio));
  afterEach(() => vi.unstubAllGlobals());

  it('never fails, and speech.cancel stops it but not other sounds', async () => {
    const broken = runEffect(effect('s1', 'speech.play', { url: '/media/s1.wav', volume: 1 }), context);
    const brokenAudio = lastAudio();
    brokenAudio.error = { message: 'MEDIA_ELEMENT_ERROR: Format error' };
    brokenAudio.emit('error');
    expect(await broken).toEqual({ ok: true, message: 'MEDIA_ELEMENT_ERROR: Format error' });

    const sound = runEffect(effect('a9', 'audio.play', { url: '/media/gift.wav', volume: 1 }), context);
    const soundAudio = lastAudio();
    const spoken = runEffect(effect('s2', 'speech.play', { url: '/media/s2.wav', volume: 1 }), context);
    lastAudio().emit('playing');
    vi.stubGlobal('window', { speechSynthesis: { cancel: () => undefined } });
    expect(await runEffect(effect('c1', 'speech.cancel', {}), context)).toEqual({ ok: true });
    expect(await spoken).toEqual({ ok: true, message: 'stopped' });
    let soundSettled = false;
    void sound.then(() => (soundSettled = true));
    await tick();
    expect(soundSettled).toBe(false);
    soundAudio.emit('ended');
    expect(await sound).toEqual({ ok: true });
  });
});

describe('speech', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('cancels first, picks the voice by URI, falls back to its language and clamps', async () => {
    const speech = fakeSpeech();
    vi.stubGlobal('window', { speechSynthesis: speech.synth });
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance);
    const done = runEffect(
      effect('s1', 'speech.speak', { text: 'hello', voiceURI: 'urn:ar', lang: '', rate: 9, pitch: -1, volume: 0.4 }),
      context,
    );
    expect(speech.calls).toEqual(['cancel', 'speak']);
    const utterance = first(speech.spoken);
    expect(utterance.text).toBe('hello');
    expect(utterance.voice).toMatchObject({ voiceURI: 'urn:ar' });
    expect(utterance.lang).toBe('ar-SA');
    expect([utterance.rate, utterance.pitch, utterance.volume]).toEqual([2, 0, 0.4]);
    utterance.onend?.();
    expect(await done).toEqual({ ok: true });
  });

  it('keeps the default voice for an unknown URI, and an error only ends the speech', async () => {
    const speech = fakeSpeech();
    vi.stubGlobal('window', { speechSynthesis: speech.synth });
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance);
    const done = runEffect(effect('s2', 'speech.speak', { text: 'hi', voiceURI: 'urn:gone', lang: 'en-US' }), context);
    const utterance = first(speech.spoken);
    expect(utterance.voice).toBeNull();
    expect(utterance.lang).toBe('en-US');
    utterance.onerror?.({ error: 'interrupted' });
    expect(await done).toMatchObject({ ok: true });
  });

  it('ends at once without a speech engine', async () => {
    vi.stubGlobal('window', {});
    expect(await runEffect(effect('s3', 'speech.speak', { text: 'hi' }), context)).toMatchObject({ ok: true });
  });
});

describe('key.dispatch', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('delivers a key-down then a key-up with the key to this window', async () => {
    const target = new EventTarget();
    const seen: string[] = [];
    for (const type of ['keydown', 'keyup']) {
      target.addEventListener(type, (event) => seen.push(`${event.type}:${(event as Event & { key: string }).key}`));
    }
    vi.stubGlobal('window', target);
    vi.stubGlobal(
      'KeyboardEvent',
      class extends Event {
        key: string;
        constructor(type: string, init: { key: string; bubbles?: boolean }) {
          super(type, init);
          this.key = init.key;
        }
      },
    );
    expect(await runEffect(effect('k1', 'key.dispatch', { key: 'F13' }), context)).toEqual({ ok: true });
    expect(seen).toEqual(['keydown:F13', 'keyup:F13']);
  });
});
