import { useEffect, useId, useRef, useState } from 'react';
import { ActionButton } from '../../components/action-button';
import { useSendIntent } from '../../components/intent';
import { SelectField } from '../../components/select-field';
import type { EditorField, EditorModel, GiftView, ToggleButton } from './model';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

/** A text, number or colour field of the draft: it owns its text while focused, like TextField. */
function DraftInput({ field }: { field: EditorField }) {
  const send = useSendIntent();
  const id = useId();
  const listId = useId();
  const helpId = useId();
  const [local, setLocal] = useState<string | null>(null);
  const value = typeof field.value === 'string' ? field.value : '';
  const type = field.type === 'number' ? 'number' : field.type === 'color' ? 'color' : 'text';
  const input = (
      <input
        id={id}
        type={type}
        className={`field-input${type === 'color' ? ' engine-color' : ''}`}
        dir={field.dir ?? 'auto'}
        value={local ?? value}
        placeholder={field.placeholder || undefined}
        min={field.min}
        max={field.max}
        list={field.suggestions && field.suggestions.length > 0 ? listId : undefined}
        aria-describedby={field.help ? helpId : undefined}
        spellCheck={false}
        onFocus={() => setLocal((current) => current ?? value)}
        onBlur={() => setLocal(null)}
        onChange={(event) => {
          const next = event.target.value;
          setLocal(next);
          const sent = type === 'number' && next.trim() !== '' ? Number(next) : next;
          send({ name: 'engine.draft', args: { field: field.id, value: sent } });
        }}
      />
  );
  return (
    <div className="field" data-field={field.id}>
      <label htmlFor={id} className="field-label">
        {field.label}
      </label>
      {field.pick ? (
        <div className="field-with-pick">
          {input}
          <ActionButton action={field.pick} compact />
        </div>
      ) : (
        input
      )}
      {field.suggestions && field.suggestions.length > 0 ? (
        <datalist id={listId}>
          {field.suggestions.map((entry) => (
            <option key={entry.value} value={entry.value}>
              {entry.label}
            </option>
          ))}
        </datalist>
      ) : null}
      {field.help ? (
        <p id={helpId} className="muted field-help">
          {field.help}
        </p>
      ) : null}
    </div>
  );
}

function DraftSwitch({ field }: { field: EditorField }) {
  const send = useSendIntent();
  const on = field.value === true;
  return (
    <label className="engine-switch" data-field={field.id}>
      <input
        type="checkbox"
        role="switch"
        checked={on}
        onChange={() => send({ name: 'engine.draft', args: { field: field.id, value: !on } })}
      />
      <span className="engine-switch-text">
        <span className="engine-switch-label">{field.label}</span>
        {field.help ? <small className="muted">{field.help}</small> : null}
      </span>
    </label>
  );
}

function DraftField({ field }: { field: EditorField }) {
  if (field.type === 'switch') return <DraftSwitch field={field} />;
  if (field.type === 'select') {
    return (
      <SelectField
        label={field.label}
        value={typeof field.value === 'string' ? field.value : ''}
        options={field.options ?? []}
        intent="engine.draft"
        args={{ field: field.id }}
        fieldId={field.id}
      />
    );
  }
  return <DraftInput field={field} />;
}

function GiftPicture({ gift, size }: { gift: GiftView; size: number }) {
  return gift.picture ? (
    <img className="engine-gift-picture" src={gift.picture} alt="" width={size} height={size} loading="lazy" />
  ) : (
    <span className="engine-gift-picture engine-gift-initial" style={{ inlineSize: size, blockSize: size }} aria-hidden="true">
      {gift.initial}
    </span>
  );
}

function GiftLibrary({ gifts }: { gifts: NonNullable<EditorModel['gifts']> }) {
  const send = useSendIntent();
  return (
    <section className="engine-gifts" aria-label={gifts.title}>
      <div>
        <h4 className="list-title">{gifts.title}</h4>
        <p className="muted engine-small">{gifts.help}</p>
      </div>
      {gifts.selected ? (
        <div className="engine-gift-selected" data-gift={gifts.selected.id}>
          <GiftPicture gift={gifts.selected} size={44} />
          <span>
            <small className="muted">{gifts.selectedLabel}</small>
            <strong dir="auto">{gifts.selected.name}</strong>
            <span className="muted">{gifts.selectedCoins}</span>
          </span>
        </div>
      ) : null}
      {gifts.buttons.length === 0 ? (
        <p className="muted engine-small">{gifts.empty}</p>
      ) : (
        <div className="engine-gift-grid">
          {gifts.buttons.map((gift) => (
            <button
              key={gift.id}
              type="button"
              className={`engine-gift${gift.selected ? ' is-selected' : ''}`}
              aria-pressed={gift.selected}
              data-gift={gift.id}
              onClick={() => send(gift.intent)}
            >
              <GiftPicture gift={gift} size={36} />
              <span className="engine-gift-name" dir="auto">
                {gift.name}
              </span>
              <span className="muted engine-small">{gift.coins}</span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

function ToggleGroup({ label, buttons, name }: { label: string; buttons: ToggleButton[]; name: string }) {
  const send = useSendIntent();
  return (
    <fieldset className="engine-toggles" data-group={name}>
      <legend className="field-label">{label}</legend>
      <div className="status-choices" role="group" aria-label={label}>
        {buttons.map((button) => (
          <button
            key={button.value}
            type="button"
            className={`btn btn-compact ${button.pressed ? 'btn-primary' : 'btn-secondary'}`}
            aria-pressed={button.pressed}
            data-value={button.value}
            onClick={() => send(button.intent)}
          >
            {button.label}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

/**
 * The rule editor as a modal dialog: focus stays inside while it is open, Escape and the backdrop
 * close it without saving, and focus goes back to where it was when it closes.
 */
export function RuleEditor({ editor }: { editor: EditorModel }) {
  const send = useSendIntent();
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const helpId = useId();

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = dialog.current?.querySelector<HTMLElement>('[data-field] input, [data-field] select');
    (first ?? dialog.current)?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, []);

  // Escape closes; Tab and Shift+Tab wrap around inside the dialog.
  const close = editor.close;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const box = dialog.current;
      if (!box) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        send(close);
        return;
      }
      if (event.key !== 'Tab') return;
      const items = Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE));
      const first = items[0];
      const last = items[items.length - 1];
      if (!first || !last) return;
      const inside = box.contains(document.activeElement);
      if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === box)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => document.removeEventListener('keydown', onKeyDown, true);
  }, [send, close]);

  const giftIndex = editor.fields.findIndex((field) => field.id === editor.giftsAfter);
  return (
    <div className="engine-backdrop" role="presentation" onMouseDown={(event) => event.target === event.currentTarget && send(editor.close)}>
      <div
        ref={dialog}
        className="engine-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={helpId}
        tabIndex={-1}
      >
        <header className="engine-dialog-head">
          <div>
            <h3 id={titleId} className="panel-title">
              {editor.title}
            </h3>
            <span className="pill">{editor.trigger}</span>
          </div>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={editor.closeLabel} title={editor.closeLabel} onClick={() => send(editor.close)}>
            <span aria-hidden="true">×</span>
          </button>
        </header>
        <div className="engine-dialog-body">
          <div className="engine-builder-head">
            <div>
              <h4 className="list-title">{editor.builderTitle}</h4>
              <p id={helpId} className="muted engine-small">
                {editor.builderHelp}
              </p>
            </div>
            <div className="service-actions">
              <ActionButton action={editor.save} variant="primary" compact />
              {editor.editing ? <ActionButton action={editor.cancel} compact /> : null}
            </div>
          </div>
          <div className="form-grid engine-fields">
            {editor.fields.map((field, index) => (
              <FieldWithGifts key={field.id} field={field} gifts={index === giftIndex ? editor.gifts : null} />
            ))}
          </div>
          <ToggleGroup label={editor.outputs.label} buttons={editor.outputs.buttons} name="outputs" />
          <p className="engine-summary" data-summary>
            {editor.summary}
          </p>
          <button type="button" className="btn btn-secondary engine-display-toggle" aria-expanded={editor.display.open} onClick={() => send(editor.display.intent)}>
            <span aria-hidden="true">{editor.display.open ? '-' : '+'}</span>
            <span>{editor.display.label}</span>
          </button>
          {editor.display.open ? (
            <div className="engine-display">
              {editor.display.position ? (
                <ToggleGroup label={editor.display.position.label} buttons={editor.display.position.buttons} name="position" />
              ) : null}
              <div className="form-grid engine-fields">
                {editor.display.fields.map((field) => (
                  <DraftField key={field.id} field={field} />
                ))}
              </div>
            </div>
          ) : null}
        </div>
        <footer className="engine-dialog-foot">
          <ActionButton action={editor.cancel} />
          <ActionButton action={editor.save} variant="primary" />
        </footer>
      </div>
    </div>
  );
}

function FieldWithGifts({ field, gifts }: { field: EditorField; gifts: EditorModel['gifts'] }) {
  return (
    <>
      <DraftField field={field} />
      {gifts ? <GiftLibrary gifts={gifts} /> : null}
    </>
  );
}
