// Sharing a post: repost it as it is, or quote it with a comment.
import { createSignal, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { repost } from '../../app/social/publish';
import { Dialog } from '../dialogs/Dialog';
import { Composer } from './Composer';
import { closeShare, shareTarget } from './overlays';

export function ShareDialog(): JSX.Element {
  const [quoting, setQuoting] = createSignal(false);
  const close = () => {
    setQuoting(false);
    closeShare();
  };
  return (
    <Show when={shareTarget()}>
      {(post) => (
        <Dialog title={translate('share')} onClose={close}>
          <Show
            when={quoting()}
            fallback={
              <div class="dialog-actions share-actions">
                <button
                  type="button"
                  class="primary"
                  onClick={() => {
                    repost(post().id).catch((error: unknown) => console.warn('repost not published', error));
                    close();
                  }}
                >
                  {translate('repost')}
                </button>
                <button type="button" class="ghost" onClick={() => setQuoting(true)}>
                  {translate('quote')}
                </button>
              </div>
            }
          >
            <Composer quoteOf={post().id} autofocus onPosted={close} />
          </Show>
        </Dialog>
      )}
    </Show>
  );
}
