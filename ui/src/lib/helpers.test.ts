import { describe, expect, it } from 'vitest';
import { reconnectDelay } from './backoff';
import { describeRejection } from './error-hooks';
import { shouldReplaceLocation } from './history';
import { isVideoUrl, overlayPlacement } from './media';
import { parseCoreMessage } from './protocol';

describe('overlay media', () => {
  it.each([
    ['file:///C:/clips/a.MP4?x=1', true],
    ['https://cdn.example/clip.webm', true],
    ['/media/7.ogg', true],
    ['file:///C:/a.gif', false],
    ['https://cdn.example/mp4', false],
    ['https://cdn.example/clip.mp4#t=2', false],
    ['https://cdn.example/clip.mp4.png', false],
  ])('%s is a video: %s', (url, video) => {
    expect(isVideoUrl(url)).toBe(video);
  });

  it.each([
    ['top', 'top'],
    ['bottom', 'bottom'],
    ['center', 'center'],
    ['left', 'center'],
    [undefined, 'center'],
    ['TOP', 'center'],
  ])('position %s is drawn at %s', (position, placement) => {
    expect(overlayPlacement(position)).toBe(placement);
  });
});

describe('rejection reasons', () => {
  it('uses the message of an error, the JSON of a value, else its text', () => {
    expect(describeRejection(new TypeError('boom'))).toBe('boom');
    expect(describeRejection('plain')).toBe('"plain"');
    expect(describeRejection({ code: 4 })).toBe('{"code":4}');
    expect(describeRejection(undefined)).toBe('undefined');
    expect(describeRejection(10n)).toBe('10');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(describeRejection(cyclic)).toBe('[object Object]');
  });
});

describe('history', () => {
  it('applies a new location once and never undoes a newer fragment with a stale view', () => {
    expect(shouldReplaceLocation('#overview', '', null)).toBe(true);
    expect(shouldReplaceLocation('#obs', '#obs', '#overview')).toBe(false);
    // The user typed #obs; a view built before the core heard of it still says #overview.
    expect(shouldReplaceLocation('#overview', '#obs', '#overview')).toBe(false);
    // The core navigated on its own (a click that went through it).
    expect(shouldReplaceLocation('#goals', '#obs', '#obs')).toBe(true);
    expect(shouldReplaceLocation('', '#obs', '#obs')).toBe(false);
  });
});

describe('reconnect back-off', () => {
  it('doubles from 250 ms and stays at 5 s', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 50].map(reconnectDelay)).toEqual([250, 500, 1000, 2000, 4000, 5000, 5000, 5000]);
  });
});

describe('core messages', () => {
  it('accepts the known messages and drops everything else', () => {
    expect(parseCoreMessage('{"type":"overlay","message":null}')?.type).toBe('overlay');
    expect(parseCoreMessage('{"type":"view","shell":{},"page":{}}')?.type).toBe('view');
    expect(parseCoreMessage('{"type":"view"}')).toBeNull();
    expect(parseCoreMessage('{"type":"effect","id":"fx-1"}')).toBeNull();
    expect(parseCoreMessage('{"type":"shutdown"}')).toBeNull();
    expect(parseCoreMessage('[1,2]')).toBeNull();
    expect(parseCoreMessage('not json')).toBeNull();
  });
});
