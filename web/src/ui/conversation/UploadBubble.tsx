// An attachment on its way out, where its message will appear: the local picture or the file's
// name, the percentage while it goes up and a cancel button, or the failure with retry.
import { Show, type JSX } from 'solid-js';
import { cancelUpload, retryUpload, type Upload } from '../../app/attachments';
import { translate } from '../../i18n';
import { CloseIcon, RetryIcon } from '../icons';

export function uploadPercent(u: Upload): number {
  return u.total ? Math.floor((u.done / u.total) * 100) : 0;
}

/** "Preparing…", "Sending 40%" ("Sending 2/3 40%" as the second of three files), or the failure. */
export function uploadStatus(u: Pick<Upload, 'phase' | 'done' | 'total' | 'error'>, n = 1, count = 1): string {
  if (u.phase === 'failed') return translate(u.error ?? 'fileFailed');
  if (u.phase === 'preparing') return translate('preparingFile');
  return translate('uploadingShort') + ' ' + (count > 1 ? `${n}/${count} ` : '') + uploadPercent(u as Upload) + '%';
}

export function UploadBubble(props: { u: Upload }): JSX.Element {
  const u = () => props.u;
  const what = () =>
    u().kind === 'photo' ? translate('photo') : u().kind === 'video' ? translate('video') : u().kind === 'voice' ? translate('voiceMessage') : u().name || translate('file');
  const line = () => uploadStatus(u());
  return (
    <li class="message mine run-start run-end upload" data-upload={u().id}>
      <div class="bubble mine" classList={{ failed: u().phase === 'failed' }} aria-busy={u().phase !== 'failed'}>
        <Show when={u().kind === 'photo' && u().local}>
          {(src) => (
            <div class="media-box">
              <img src={src()} alt={translate('photo')} />
            </div>
          )}
        </Show>
        <span class="upload-what">{what()}</span>
        <span class="upload-line" classList={{ 'load-failed': u().phase === 'failed' }} role="status">
          {line()}
        </span>
        <Show when={u().phase === 'uploading'}>
          <span class="upload-progress" aria-hidden="true" style={{ '--pct': uploadPercent(u()) + '%' }} />
        </Show>
        <span class="upload-actions">
          <Show when={u().phase === 'failed'}>
            <button type="button" class="secondary small" onClick={() => void retryUpload(u().id)}>
              <RetryIcon /> {translate('retry')}
            </button>
          </Show>
          <button type="button" class="icon small" aria-label={translate('cancel') + ': ' + what()} onClick={() => cancelUpload(u().id)}>
            <CloseIcon />
          </button>
        </span>
      </div>
    </li>
  );
}
