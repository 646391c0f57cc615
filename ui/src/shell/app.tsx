import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { DictionaryProvider } from '../components/dictionary';
import { IntentProvider } from '../components/intent';
import { Icon } from '../components/icon';
import { Frame } from './frame';
import { SignInScreen } from './sign-in-screen';
import { useCore } from './use-core';

/** Until the first view arrives there is no dictionary yet, so the splash carries no words. */
function Splash({ offline }: { offline: boolean }) {
  return (
    <div className="splash" aria-busy={!offline}>
      <img src="/assets/brand/kavro-app-icon.png" alt="KAVRO" width={72} height={72} />
      {offline ? <Icon name="wifi-off" size={22} className="splash-offline" /> : <span className="splash-bar" />}
    </div>
  );
}

const emptyDictionary: Record<string, string> = {};

export function App() {
  const workspace = useRef<HTMLDivElement | null>(null);
  const scrollContainer = useCallback(() => workspace.current, []);
  const core = useCore(scrollContainer);
  const { view, sendIntent, sendPainted, connection, overlay, hello } = core;
  const pageId = view?.shell.page ?? '';

  // A new page starts at the top before it is painted.
  useLayoutEffect(() => {
    workspace.current?.scrollTo({ top: 0, behavior: 'auto' });
  }, [pageId]);

  // Any in-application "#page" link navigates through the core instead of the browser. Listened
  // for on the document, so the links' own handlers (which already navigate) run first.
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0) return;
      const target = event.target instanceof Element ? event.target.closest('.root a[href]') : null;
      const href = target?.getAttribute('href') ?? '';
      if (!href.startsWith('#')) return;
      event.preventDefault();
      sendIntent({ name: 'navigate', args: { page: href } });
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, [sendIntent]);

  let screen;
  if (!view) {
    screen = <Splash offline={connection === 'closed'} />;
  } else if (view.shell.screen === 'app' && view.shell.frame) {
    screen = (
      <Frame
        model={view.shell.frame}
        page={view.page}
        pageId={pageId}
        direction={view.shell.direction}
        workspace={workspace}
        overlay={overlay}
        onPainted={sendPainted}
      />
    );
  } else if (view.shell.signIn) {
    screen = <SignInScreen model={view.shell.signIn} toggle={view.shell.languageToggle} direction={view.shell.direction} />;
  } else {
    screen = <Splash offline={false} />;
  }

  return (
    <IntentProvider value={sendIntent}>
      <DictionaryProvider value={hello?.dictionary ?? emptyDictionary}>
        <div className="root">
          {view && connection !== 'open' ? <div className="reconnecting" role="status" aria-busy="true" /> : null}
          {screen}
        </div>
      </DictionaryProvider>
    </IntentProvider>
  );
}
