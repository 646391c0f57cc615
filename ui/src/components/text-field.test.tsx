// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Intent } from '../lib/protocol';
import { IntentProvider } from './intent';
import { PasswordField } from './password-field';
import { TextField, numberOrText, type TextFieldProps } from './text-field';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Control = HTMLInputElement | HTMLTextAreaElement;

/** Types like a user: the browser's own value setter, then the input event React listens to. */
function typeInto(control: Control, text: string) {
  const prototype = control instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.call(control, text);
    control.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('text fields', () => {
  let container: HTMLDivElement;
  let root: Root;
  let sent: Intent[];
  const render = (node: React.ReactNode) =>
    act(() => root.render(<IntentProvider value={(intent) => sent.push(intent)}>{node}</IntentProvider>));
  const control = (): Control => {
    const found = container.querySelector<Control>('input, textarea');
    if (!found) throw new Error('no control');
    return found;
  };

  beforeEach(() => {
    sent = [];
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it.each([
    ['a one-line field', false],
    ['a text area', true],
  ])('%s keeps what is typed while focused and shows the core value after blur', (_, multiline) => {
    const field = (value: string) => <TextField label="Name" value={value} intent="form.name" multiline={multiline} />;
    render(field('core'));
    act(() => control().focus());
    typeInto(control(), 'layla');
    // The core's echo of an older edit arrives while the user is still typing.
    render(field('lay'));
    expect(control().value).toBe('layla');
    expect(sent).toEqual([{ name: 'form.name', args: { value: 'layla' } }]);

    act(() => control().blur());
    expect(control().value).toBe('lay');
    render(field('layla'));
    expect(control().value).toBe('layla');
  });

  it('sends the form field id with each edit, and numbers as numbers', () => {
    const props: TextFieldProps = { label: 'Top', value: '3', intent: 'tts.set', args: { field: 'topCount' }, type: 'number', toValue: numberOrText };
    render(<TextField {...props} />);
    act(() => control().focus());
    typeInto(control(), '');
    typeInto(control(), '12');
    expect(sent.map((intent) => intent.args)).toEqual([
      { field: 'topCount', value: '' },
      { field: 'topCount', value: 12 },
    ]);
  });

  it('a password field reports each edit, masks a kept password and never shows a core value', () => {
    render(<PasswordField label="Password" intent="obs.password" placeholder="Optional" kept />);
    const input = control() as HTMLInputElement;
    expect(input.type).toBe('password');
    expect(input.placeholder).toBe('••••••••');
    typeInto(input, 'pw');
    expect(input.placeholder).toBe('Optional');
    expect(sent).toEqual([{ name: 'obs.password', args: { value: 'pw' } }]);
    render(<PasswordField label="Password" intent="obs.password" placeholder="Optional" kept={false} />);
    expect(input.value).toBe('pw');
  });
});
