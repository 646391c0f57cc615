import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { takeSecretFromAddress } from './lib/control-client';
import { App } from './shell/app';
import { OverlayPage } from './overlay/overlay-page';
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import './styles/overlay.css';
import './styles/shell.css';
import './styles/pages.css';

// `?overlay=1` (exactly) is the OBS browser source: the overlay and nothing else.
const isOverlay = new URLSearchParams(window.location.search).get('overlay') === '1';
document.documentElement.classList.toggle('overlay-root', isOverlay);
// Before anything reads the fragment as a page: a one-time link hands the secret over in it.
if (!isOverlay) takeSecretFromAddress();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(<StrictMode>{isOverlay ? <OverlayPage /> : <App />}</StrictMode>);
}
