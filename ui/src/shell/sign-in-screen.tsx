import { useId, type SyntheticEvent } from 'react';
import type { LanguageToggle as ToggleModel, SignInModel } from '../lib/protocol';
import { Brand } from '../components/brand';
import { ErrorNotice, InfoNotice } from '../components/error-notice';
import { useSendIntent } from '../components/intent';
import { LanguageToggle } from '../components/language-toggle';
import { PasswordField } from '../components/password-field';
import { TextField } from '../components/text-field';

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
        <InfoNotice text={model.storageNotice} />
        <form className="signin-form" onSubmit={onSubmit} aria-labelledby={headingId} noValidate>
          <TextField
            label={model.email.label}
            value={model.email.value}
            intent={model.email.intent}
            type="email"
            autoComplete="username"
            // eslint-disable-next-line jsx-a11y/no-autofocus -- the form is the whole screen; the core asks for the email field to take the focus
            autoFocus={model.email.autofocus}
            inputMode="email"
          />
          {/* A new generation means the core cleared the password: a fresh field starts empty. */}
          <PasswordField
            key={model.password.generation}
            label={model.password.label}
            intent={model.password.intent}
            autoComplete="current-password"
          />
          <button type="submit" className="btn btn-primary btn-block" disabled={!model.submit.enabled}>
            {model.submit.label}
          </button>
        </form>
      </div>
    </main>
  );
}
