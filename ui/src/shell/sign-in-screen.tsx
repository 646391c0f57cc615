import { useId, useState, type SyntheticEvent } from 'react';
import type { LanguageToggle as ToggleModel, PasswordModel, SignInModel } from '../lib/protocol';
import { Brand } from '../components/brand';
import { ErrorNotice } from '../components/error-notice';
import { useSendIntent } from '../components/intent';
import { LanguageToggle } from '../components/language-toggle';
import { TextField } from '../components/text-field';

/** The password is never echoed by the core: the field keeps it and reports each edit. */
function PasswordField({ model }: { model: PasswordModel }) {
  const send = useSendIntent();
  const id = useId();
  const [value, setValue] = useState('');
  return (
    <div className="field">
      <label htmlFor={id} className="field-label">
        {model.label}
      </label>
      <input
        id={id}
        className="field-input"
        type="password"
        dir="auto"
        autoComplete="current-password"
        value={value}
        onChange={(event) => {
          setValue(event.target.value);
          send({ name: model.intent, args: { value: event.target.value } });
        }}
      />
    </div>
  );
}

export function SignInScreen({ model, toggle, direction }: { model: SignInModel; toggle: ToggleModel; direction: string }) {
  const send = useSendIntent();
  const headingId = useId();
  const onSubmit = (event: SyntheticEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (model.submit.enabled) send(model.submit.intent);
  };
  return (
    <main className="signin" dir={direction}>
      <div className="signin-card">
        <div className="signin-top">
          <Brand wordmark={model.brandName} subtitle={model.brandSubtitle} />
          <LanguageToggle model={toggle} />
        </div>
        <div className="signin-heading">
          <span className="kicker">{model.brandName}</span>
          <h1 id={headingId}>{model.title}</h1>
        </div>
        <ErrorNotice text={model.errorNotice} />
        <form className="signin-form" onSubmit={onSubmit} aria-labelledby={headingId} noValidate>
          <TextField
            label={model.email.label}
            value={model.email.value ?? ''}
            intent={model.email.intent}
            type="email"
            autoComplete="username"
            autoFocus={model.email.autofocus ?? true}
            inputMode="email"
          />
          {/* A new generation means the core cleared the password: a fresh field starts empty. */}
          <PasswordField key={model.password.generation} model={model.password} />
          <button type="submit" className="btn btn-primary btn-block" disabled={!model.submit.enabled}>
            {model.submit.label}
          </button>
        </form>
      </div>
    </main>
  );
}
