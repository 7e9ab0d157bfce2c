import { createSignal, onMount, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { backToWaiting, recoverySymbols, restore } from '../../app/onboarding';
import { startChat } from '../../app/conversation';
import { translate } from '../../i18n';
import { HistoryProgress } from './HistoryProgress';

export function RestoreStep(): JSX.Element {
  const [text, setText] = createSignal('');
  let area!: HTMLTextAreaElement;
  onMount(() => area.focus());
  const ready = () => !state.busy && recoverySymbols(text()) >= 52;
  return (
    <form
      class="step"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready()) void restore(text(), startChat);
      }}
    >
      <h1 class="step-title">{translate('restoreTitle')}</h1>
      <p>{translate('restoreBody')}</p>
      <label class="field">
        <span class="field-label">{translate('recoveryKeyLabel')}</span>
        <textarea
          ref={area}
          rows={3}
          placeholder="XXXX-XXXX-XXXX-…"
          autocapitalize="characters"
          spellcheck={false}
          autocomplete="off"
          value={text()}
          onInput={(e) => setText(e.currentTarget.value)}
        />
      </label>
      <p class="warning">{translate('restoreWarning')}</p>
      <HistoryProgress />
      <button type="submit" class="primary" disabled={!ready()}>
        {state.busy ? translate('restoring') : translate('restoreBtn')}
      </button>
      <button type="button" class="link" onClick={backToWaiting}>
        {translate('goBack')}
      </button>
    </form>
  );
}
