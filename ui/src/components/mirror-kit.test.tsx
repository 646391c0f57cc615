// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Intent } from '../lib/protocol';
import { IntentProvider } from './intent';
import { PreviewBlock, type PreviewBlockModel } from './mirror-kit';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const link = 'https://kavro.example/widget/alert?kind=gift&token=t%261';

function block(url: string): PreviewBlockModel {
  return {
    title: 'Live OBS preview',
    help: '',
    actions: [
      { id: 'copy', label: 'Copy widget link', enabled: url !== '', intent: { name: 'alerts.copy', args: { kind: 'gift' } } },
      url
        ? { id: 'open', label: 'Open', enabled: true, href: url, intent: { name: 'openExternal', args: { url } } }
        : { id: 'open', label: 'Locked', enabled: false, icon: 'lock', intent: { name: 'openExternal', args: {} } },
    ],
    frame: url ? { url, locked: null } : { url: '', locked: { label: 'Locked', text: 'Sign in and sync' } },
    link: { url, text: url || 'Sign in and sync' },
  };
}

describe('the live preview block', () => {
  let container: HTMLDivElement;
  let root: Root;
  let sent: Intent[];
  const render = (model: PreviewBlockModel) =>
    act(() => root.render(<IntentProvider value={(intent) => sent.push(intent)}><PreviewBlock block={model} /></IntentProvider>));

  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    sent = [];
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it('embeds the widget lazily and shows its exact link', () => {
    render(block(link));
    const frame = container.querySelector('iframe');
    expect(frame?.getAttribute('src')).toBe(link);
    expect(frame?.getAttribute('loading')).toBe('lazy');
    expect(container.querySelector('code')?.textContent).toBe(link);
    act(() => container.querySelector('button')?.click());
    expect(sent).toEqual([{ name: 'alerts.copy', args: { kind: 'gift' } }]);
  });

  it('draws the locked frame and disabled buttons without a token', () => {
    render(block(''));
    expect(container.querySelector('iframe')).toBeNull();
    expect(container.querySelector('.mirror-frame-locked')?.textContent).toContain('Locked');
    const buttons = [...container.querySelectorAll('button')];
    expect(buttons.every((button) => button.disabled)).toBe(true);
    expect(container.querySelector('a')).toBeNull();
  });
});
