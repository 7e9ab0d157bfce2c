// The settings: the contact link, devices, the recovery key, notifications, language, help,
// the app, read receipts, theme, the account key and wiping this device, in that order.
import { createSignal, For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { reportProblem, setReceipts } from '../../app/conversation';
import { turnPushOff, turnPushOn } from '../../app/push';
import { isIos, isStandalone, promptInstall } from '../../app/install';
import { copyText, fingerprintGroups, installedApp, inviteFriends, ownInviteLink, recoveryKey, wipeDevice } from '../../app/settings';
import { translate, type MessageKey } from '../../i18n';
import { Dialog } from '../dialogs/Dialog';
import { Sentence } from '../Sentence';
import { Confirm } from '../dialogs/Confirm';
import { LanguageSwitch, ThemeSwitch } from '../Preferences';
import { DevicesSection } from './DevicesSection';
import { createFlash } from './flash';
import { showView } from '../../app/social/nav';

let sections = 0;

function Section(props: { title: MessageKey; children: JSX.Element; class?: string }): JSX.Element {
  const id = `settings-section-${++sections}`;
  return (
    <section class={`settings-section ${props.class ?? ''}`} aria-labelledby={id}>
      <h3 id={id} class="settings-head">
        {translate(props.title)}
      </h3>
      {props.children}
    </section>
  );
}

function InviteSection(): JSX.Element {
  const [copied, flash] = createFlash();
  const link = () => ownInviteLink();
  return (
    <Section title="yourInvite">
      <code class="settings-code invite-link">{link()}</code>
      <div class="row">
        <button type="button" class="secondary small" onClick={() => void copyText(link()).then((ok) => ok && flash())}>
          {translate(copied() ? 'copied' : 'copy')}
        </button>
      </div>
      <p class="fine">{translate('inviteHint')}</p>
    </Section>
  );
}

function RecoverySection(): JSX.Element {
  const [shown, setShown] = createSignal(false);
  return (
    <Section title="recoveryKeyLabel">
      <Show
        when={shown()}
        fallback={
          <div class="row">
            <button type="button" class="secondary small" onClick={() => setShown(true)}>
              {translate('show')}
            </button>
          </div>
        }
      >
        <code class="settings-code recovery-key" aria-label={translate('recoveryKeyLabel')}>
          {recoveryKey()}
        </code>
      </Show>
      <p class="fine">{translate('recoveryHint')}</p>
    </Section>
  );
}

function NotificationsSection(): JSX.Element {
  const [busy, setBusy] = createSignal(false);
  const [failure, setFailure] = createSignal<MessageKey | null>(null);
  const toggle = async () => {
    setBusy(true);
    setFailure(null);
    try {
      if (state.push) await turnPushOff();
      else setFailure(await turnPushOn());
    } catch (error) {
      console.warn('push not changed', error);
      setFailure('notifyUnsupported');
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section title="notifications">
      <div class="row">
        <button type="button" class="secondary small" disabled={busy()} onClick={() => void toggle()}>
          {translate(state.push ? 'disable' : 'enable')}
        </button>
      </div>
      <p class="fine">{translate('notificationsHint')}</p>
      <Show when={failure()}>{(key) => <p class="error-line" role="alert">{translate(key())}</p>}</Show>
    </Section>
  );
}

function HelpSection(props: { onClose: () => void }): JSX.Element {
  const [copied, flash] = createFlash();
  return (
    <Section title="helpTitle">
      <div class="row wrap">
        <button type="button" class="secondary small" onClick={() => void inviteFriends().then((how) => how === 'copied' && flash())}>
          {translate(copied() ? 'copied' : 'inviteFriends')}
        </button>
        <button
          type="button"
          class="secondary small"
          onClick={() => {
            props.onClose();
            // The chats view, also where the support chat is open already and no new chat brings it forward.
            showView({ name: 'chats' });
            reportProblem().catch((error: unknown) => console.warn('problem report not opened', error));
          }}
        >
          {translate('reportProblem')}
        </button>
      </div>
      <p class="fine">{translate('helpHint')}</p>
    </Section>
  );
}

function AppSection(): JSX.Element {
  const installed = installedApp(isStandalone());
  const [asking, setAsking] = createSignal(false);
  const install = () => {
    setAsking(true);
    promptInstall()
      .catch(() => null)
      .finally(() => setAsking(false));
  };
  return (
    <Section title="appTitle">
      <Show
        when={!installed}
        fallback={<p class="fine">{translate('appInstalled')}</p>}
      >
        <Show when={state.installAvailable} fallback={<p class="fine">{translate(isIos() ? 'tipIosBody' : 'appInstallHint')}</p>}>
          <div class="row">
            <button type="button" class="secondary small" disabled={asking()} onClick={install}>
              {translate('install')}
            </button>
          </div>
        </Show>
      </Show>
    </Section>
  );
}

function ReceiptsSection(): JSX.Element {
  return (
    <Section title="readReceipts">
      <label class="check">
        <input type="checkbox" checked={state.receipts} onChange={(e) => void setReceipts(e.currentTarget.checked)} />
        <span>{translate('readReceipts')}</span>
      </label>
      <p class="fine">{translate('readReceiptsHint')}</p>
    </Section>
  );
}

function AccountSection(): JSX.Element {
  return (
    <Section title="accountKey">
      <p class="settings-code account-key" aria-label={translate('accountKey')}>
        <For each={fingerprintGroups(state.fingerprint)}>{(group, i) => <>{i() > 0 ? ' ' : ''}<span>{group}</span></>}</For>
      </p>
      <Show when={state.email}>
        <p class="fine">
          <Sentence message="signedInAs" vars={{ email: state.email }} whole="email" />
        </p>
      </Show>
    </Section>
  );
}

function WipeSection(): JSX.Element {
  const [asking, setAsking] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  let ask: HTMLButtonElement | undefined;
  return (
    <section class="settings-section wipe" aria-label={translate('wipe')}>
      <Show
        when={asking()}
        fallback={
          <div class="row">
            <button type="button" class="secondary danger-text" ref={ask} onClick={() => setAsking(true)}>
              {translate('wipe')}
            </button>
          </div>
        }
      >
        <Confirm
          label={translate('wipe')}
          question={translate('wipeConfirm')}
          action={translate('wipe')}
          busy={busy()}
          onCancel={() => {
            setAsking(false);
            ask?.focus();
          }}
          onConfirm={() => {
            setBusy(true);
            void wipeDevice();
          }}
        />
      </Show>
      <p class="fine">{translate('wipeHint')}</p>
    </section>
  );
}

export function SettingsDialog(props: { onClose: () => void }): JSX.Element {
  return (
    <Dialog title={translate('settings')} onClose={props.onClose} class="settings">
      <div class="settings-body">
        <InviteSection />
        <Section title="devices">
          <DevicesSection />
        </Section>
        <RecoverySection />
        <NotificationsSection />
        <Section title="language">
          <LanguageSwitch />
        </Section>
        <HelpSection onClose={props.onClose} />
        <AppSection />
        <ReceiptsSection />
        <Section title="theme">
          <ThemeSwitch />
        </Section>
        <AccountSection />
        <WipeSection />
      </div>
    </Dialog>
  );
}
