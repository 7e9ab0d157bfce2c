import { render } from 'solid-js/web';
import { initLanguage } from './i18n';
import { initTheme } from './theme/theme';
import { setPageBackground, startBackground } from './bg/liquid';
import { installKeyboardClass } from './app/keyboard';
import { installPromptCapture } from './app/install';
import { trackTitle } from './app/title';
import { Root } from './ui/Root';
import { boot, useHere } from './boot/boot';
import { coreApi } from './boot/core';
import { core } from './core';
import { exposeDiagnostics } from './core/diagnostics';
import { anonHandlers, attach, detach, homeHandlers } from './app/controller';
import type { CoreFree } from './app/core';
import { Visitor } from './ui/social/Visitor';
import { Shell } from './ui/shell/Shell';

// The order matters: texts and language before the first paint (no English flash for a
// Russian choice), then background and theme, then the interface, then the boot.
initLanguage();

const background = startBackground(document.getElementById('liquid') as HTMLCanvasElement | null);
setPageBackground(background);
initTheme(background);
installKeyboardClass();
installPromptCapture();
trackTitle();

const root = document.getElementById('root');
if (root) {
  render(() => <Root onUseHere={() => void useHere()} onboarding={() => <Visitor />} shell={() => <Shell />} />, root);
}

// The facade loads the module once (streaming when served as application/wasm) and hands the
// same instance to every later call.
void boot({
  loadCore: async () => {
    const loaded = await core();
    exposeDiagnostics(loaded);
    return coreApi(loaded);
  },
  session: { homeHandlers, anonHandlers },
  onSession: (session) => {
    void core().then((loaded) => attach(session, loaded as unknown as CoreFree));
  },
  onStandAside: detach,
});
