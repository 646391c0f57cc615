// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ToastModel } from '../lib/protocol';
import { Toast, toastMs } from './toast';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the action notice', () => {
  let container: HTMLDivElement;
  let root: Root;
  const render = (model: ToastModel | null) => act(() => root.render(<Toast model={model} />));
  const region = (role: string) => container.querySelector(`[role=${role}]`)?.textContent ?? '';

  beforeEach(() => {
    vi.useFakeTimers();
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });

  it('shows each new message for a while, failures as alerts, and not the one a reload finds', () => {
    render({ serial: 4, text: 'Synced.', failure: false });
    expect(region('status') + region('alert')).toBe('');

    render({ serial: 5, text: 'Widget link copied.', failure: false });
    expect(region('status')).toBe('Widget link copied.');
    expect(region('alert')).toBe('');

    // The same text again is a new result and shows again.
    render({ serial: 6, text: 'Widget link copied.', failure: false });
    expect(region('status')).toBe('Widget link copied.');
    act(() => {
      vi.advanceTimersByTime(toastMs);
    });
    expect(region('status')).toBe('');

    render({ serial: 7, text: 'Could not save the file.', failure: true });
    expect(region('alert')).toBe('Could not save the file.');
    expect(region('status')).toBe('');
    act(() => container.querySelector<HTMLButtonElement>('button')?.click());
    expect(region('alert')).toBe('');
  });

  it('keeps a notice up through later views, in the language they are drawn in, and then hides it', () => {
    render(null);
    render({ serial: 1, text: 'Cloud capture started.', failure: false });
    act(() => {
      vi.advanceTimersByTime(toastMs - 1000);
    });
    // Views keep coming (each a new object); the language switches under the notice.
    render({ serial: 1, text: 'Cloud capture started.', failure: false });
    render({ serial: 1, text: 'بدأ الالتقاط السحابي.', failure: false });
    expect(region('status')).toBe('بدأ الالتقاط السحابي.');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(region('status')).toBe('');
    // A closed notice does not come back with the next view.
    render({ serial: 1, text: 'Cloud capture started.', failure: false });
    expect(region('status')).toBe('');
  });
});
