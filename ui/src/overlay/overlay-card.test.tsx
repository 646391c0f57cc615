// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OverlayRecord } from '../lib/protocol';
import { EXIT_MS, OverlayLayer } from './overlay-card';
import { cardLook, safeMediaUrl } from './overlay-look';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const rose = '/assets/tiktok-gifts/ae/rose.webp';
const avatar = 'https://cdn.example/layla.webp';

describe('what the card shows', () => {
  it.each([
    ['the name inside the message is drawn once, in place', { title: 'Layla', message: 'Thank you Layla for Rose!' }, false, { before: 'Thank you ', name: 'Layla', after: ' for Rose!' }],
    ['a message without the name keeps the title line', { title: 'Layla', message: 'A rose arrived' }, true, { text: 'A rose arrived' }],
    ['a hidden name shows the message as typed', { title: 'Layla', message: 'Thank you Layla', style: { showName: false } }, false, { text: 'Thank you Layla' }],
    ['a media card keeps the rule name as its title', { type: 'media', title: 'Rose', message: 'Rose from Layla' }, true, { text: 'Rose from Layla' }],
    ['an empty title splits nothing', { title: '', message: 'Hello' }, true, { text: 'Hello' }],
  ])('%s', (_, fields, showTitle, message) => {
    const look = cardLook({ type: 'message', ...fields });
    expect(look.showTitle).toBe(showTitle);
    expect(look.message).toEqual(message);
  });

  it('draws the gift as a badge, or whole as the media when it is the media', () => {
    const badge = cardLook({ type: 'message', title: 'L', message: '', giftImageUrl: rose, avatarUrl: avatar });
    expect([badge.giftUrl, badge.avatarUrl, badge.media]).toEqual([rose, avatar, null]);
    const asMedia = cardLook({ type: 'media', title: 'R', message: '', mediaUrl: rose, giftImageUrl: rose });
    expect([asMedia.giftUrl, asMedia.media]).toEqual(['', { url: rose, kind: 'gift' }]);
    const clip = cardLook({ type: 'media', title: 'R', message: '', mediaUrl: 'file:///C:/clips/a.MP4?x=1', giftImageUrl: rose });
    expect([clip.giftUrl, clip.media?.kind]).toEqual([rose, 'video']);
    expect(cardLook({ type: 'message', title: 'R', message: '', mediaUrl: rose }).media).toBeNull();
  });

  it('takes the rule display controls only in their checked form', () => {
    const good = cardLook({
      type: 'message',
      style: { nameSize: 200, messageSize: '12', avatarSize: 1000, nameColor: '#00FF00', messageColor: '#ffffff', borderColor: '#123abc', nameFont: 'Noto Sans Arabic', messageFont: 'Tajawal' },
    });
    expect(good.nameStyle).toEqual({ color: '#00FF00', fontSize: 80, fontFamily: '"Noto Sans Arabic", var(--font-sans)' });
    expect(good.messageStyle).toEqual({ color: '#ffffff', fontSize: 12, fontFamily: '"Tajawal", var(--font-sans)' });
    expect([good.avatarSize, good.ringColor]).toEqual([200, '#123abc']);

    const bad = cardLook({
      type: 'message',
      style: { nameSize: 'big', messageSize: -4, avatarSize: 5, nameColor: 'red; background:url(x)', messageColor: '#fff', borderColor: 'url(a)', nameFont: 'x"; color:red', messageFont: 'a,b' },
    });
    expect(bad.nameStyle).toEqual({ color: undefined, fontSize: undefined, fontFamily: undefined });
    expect(bad.messageStyle).toEqual({ color: undefined, fontSize: undefined, fontFamily: undefined });
    expect([bad.avatarSize, bad.ringColor]).toEqual([40, undefined]);
    expect(cardLook({ type: 'message', style: null }).avatarSize).toBe(150);
  });

  it.each([
    ['https://a.example/p.png', true],
    ['file:///C:/a.gif', true],
    ['/media/ab.png', true],
    ['clip.mp4', true],
    ['data:image/png;base64,AA', true],
    ['javascript:alert(1)', false],
    ['data:text/html,<b>', false],
    ['//evil.example/p.png', false],
    [42, false],
  ])('picture address %s allowed: %s', (url, allowed) => {
    expect(safeMediaUrl(url) !== '').toBe(allowed);
  });
});

describe('the overlay layer', () => {
  let container: HTMLDivElement;
  let root: Root;
  let reduced = false;
  const render = (record: OverlayRecord | null) => act(() => root.render(<OverlayLayer record={record} />));
  const card = () => container.querySelector('.overlay-card');
  const layer = () => container.querySelector('[data-testid=overlay-layer]');

  beforeEach(() => {
    vi.useFakeTimers();
    reduced = false;
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce'), media: query }));
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('draws avatar, gift badge and the name once, and hides a picture that cannot load', () => {
    render({ id: 'j1', type: 'message', title: 'ليلى', message: 'شكراً ليلى!', avatarUrl: avatar, giftImageUrl: rose, style: { borderColor: '#ff0000' } });
    expect(card()?.querySelector('.overlay-title')).toBeNull();
    expect(card()?.querySelector('bdi.overlay-name')?.textContent).toBe('ليلى');
    expect(card()?.querySelector('.overlay-message')?.textContent).toBe('شكراً ليلى!');
    expect(card()?.querySelector<HTMLElement>('.overlay-avatar')?.style.borderColor).toBe('#ff0000');
    expect(card()?.querySelector('img.overlay-gift.is-badge')?.getAttribute('src')).toBe(rose);
    act(() => {
      card()?.querySelector('.overlay-avatar-img')?.dispatchEvent(new Event('error'));
    });
    expect(card()?.querySelector('.overlay-avatar-img')).toBeNull();
    expect(card()?.querySelector('.overlay-gift')).not.toBeNull();
  });

  it('keeps a cleared card for its exit, and lets a new record replace it at once', () => {
    render({ id: 'a', type: 'message', title: 'A', message: '' });
    expect(layer()?.getAttribute('data-state')).toBe('shown');
    render(null);
    expect(layer()?.getAttribute('data-state')).toBe('leaving');
    act(() => {
      vi.advanceTimersByTime(EXIT_MS - 1);
    });
    expect(card()).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(layer()).toBeNull();

    render({ id: 'b', type: 'message', title: 'B', message: '' });
    render(null);
    render({ id: 'c', type: 'message', title: 'C', message: '' });
    expect(layer()?.getAttribute('data-state')).toBe('shown');
    expect(card()?.textContent).toBe('C');
    act(() => {
      vi.advanceTimersByTime(EXIT_MS * 2);
    });
    expect(card()?.textContent).toBe('C');
  });

  it('removes a cleared card at once when motion is reduced', () => {
    reduced = true;
    render({ id: 'a', type: 'message', title: 'A', message: '' });
    render(null);
    expect(layer()).toBeNull();
  });
});
