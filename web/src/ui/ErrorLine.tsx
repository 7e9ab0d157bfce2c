import { Show, type JSX } from 'solid-js';
import { state } from '../app/state';
import { translate } from '../i18n';

/** The one current error of the application, as an alert line. */
export function ErrorLine(): JSX.Element {
  return (
    <Show when={state.error}>
      {(error) => (
        <p class="error-line" role="alert">
          {translate(error().key, error().vars)}
        </p>
      )}
    </Show>
  );
}
