// Editing the own profile: picture and banner (prepared in the browser and shown at once from
// the local copies), display name and bio, and whether whom this account follows is shown.
// Saving uploads what was picked and publishes the signed profile.
import { createEffect, createSignal, on, onCleanup, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { mediaBlobs } from '../../app/attachments';
import { preparePhoto, type PreparedMedia } from '../../media/prepare';
import { translate, type MessageKey } from '../../i18n';
import { Dialog } from '../dialogs/Dialog';
import { ProfileAvatar } from './ProfileAvatar';
import { feed } from '../../app/social/state';
import { publishProfile, setShowFollowing } from '../../app/social/publish';
import { shownImage } from './images';
import { limitTo } from '../limit';

export const AVATAR_SIDE = 400;
export const AVATAR_PREVIEW = { side: 128, quality: 0.8 };
export const BANNER_SIDE = 1500;
export const BANNER_PREVIEW = { side: 48, quality: 0.6 };
export const NAME_MAX = 50;
export const BIO_MAX = 160;

export function EditProfileDialog(props: { onClose: () => void }): JSX.Element {
  const current = () => feed.profiles[state.me];
  const [name, setName] = createSignal(current()?.displayName ?? '');
  const [bio, setBio] = createSignal(current()?.bio ?? '');
  const [avatar, setAvatar] = createSignal<PreparedMedia | null>(null);
  const [banner, setBanner] = createSignal<PreparedMedia | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [saving, setSaving] = createSignal(false);
  const [problem, setProblem] = createSignal<MessageKey | null>(null);
  // Opened before the own profile arrived, the fields take its name and bio once it does
  // (unless typed in meanwhile): saving the empty fields would wipe them.
  const typed = { name: false, bio: false };
  createEffect(
    on(current, (p) => {
      if (!p) return;
      if (!typed.name) setName(p.displayName);
      if (!typed.bio) setBio(p.bio);
    }, { defer: true }),
  );
  // Each picked picture is shown from an object URL: released when another replaces it or the
  // dialog closes (a picture still being prepared then is let go as soon as it is ready).
  let closed = false;
  onCleanup(() => {
    closed = true;
    for (const m of [avatar(), banner()]) if (m) URL.revokeObjectURL(m.local);
  });
  const replace = (get: () => PreparedMedia | null, set: (m: PreparedMedia) => void) => (next: PreparedMedia) => {
    if (closed) return URL.revokeObjectURL(next.local);
    const old = get();
    set(next);
    if (old && old.local !== next.local) URL.revokeObjectURL(old.local);
  };
  const pick = async (file: File | undefined, side: number, preview: { side: number; quality: number }, set: (m: PreparedMedia) => void) => {
    if (!file) return;
    setProblem(null);
    setBusy(true);
    try {
      set(await preparePhoto(file, side, preview.side, preview.quality));
    } catch {
      setProblem('mediaUnsupported');
    } finally {
      setBusy(false);
    }
  };
  const save = async () => {
    setProblem(null);
    setBusy(true);
    setSaving(true);
    try {
      const blobs = mediaBlobs();
      const a = avatar();
      const b = banner();
      await publishProfile({
        displayName: name().trim(),
        bio: bio().trim(),
        ...(a ? { avatar: await blobs.upload(a) } : {}),
        ...(b ? { banner: await blobs.upload(b) } : {}),
      });
      props.onClose();
    } catch (error) {
      console.warn('profile not saved', error);
      setProblem('postFailed');
    } finally {
      setBusy(false);
      setSaving(false);
    }
  };
  // A picked banner shows its prepared image; the published one is shown as the profile page
  // shows it, never its 48 px preview stretched over the dialog's width.
  const published = shownImage(() => current()?.banner);
  const bannerSrc = () => banner()?.local ?? published();
  return (
    <Dialog title={translate('editProfile')} onClose={props.onClose}>
      <form
        class="dialog-form edit-profile"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <div class="edit-pictures">
          <div class="profile-banner small" classList={{ 'default-banner': !bannerSrc() }}>
            <Show when={bannerSrc()}>
              <img src={bannerSrc()} alt="" />
            </Show>
          </div>
          <Show when={avatar()} fallback={<ProfileAvatar username={state.me} size="large" />}>
            {(a) => (
              <span class="avatar large" aria-hidden="true">
                <img src={a().local} alt="" />
              </span>
            )}
          </Show>
          <div class="row">
            <label class="secondary file-button" classList={{ disabled: busy() }}>
              {translate('changeAvatar')}
              <input
                type="file"
                accept="image/*"
                class="sr-only"
                disabled={busy()}
                onChange={(e) => void pick(e.currentTarget.files?.[0], AVATAR_SIDE, AVATAR_PREVIEW, replace(avatar, setAvatar))}
              />
            </label>
            <label class="secondary file-button" classList={{ disabled: busy() }}>
              {translate('changeBanner')}
              <input
                type="file"
                accept="image/*"
                class="sr-only"
                disabled={busy()}
                onChange={(e) => void pick(e.currentTarget.files?.[0], BANNER_SIDE, BANNER_PREVIEW, replace(banner, setBanner))}
              />
            </label>
          </div>
        </div>
        <label class="field">
          <span class="field-label">{translate('displayName')}</span>
          <span class="field-frame">
            <input value={name()} {...limitTo(NAME_MAX, (v) => ((typed.name = true), setName(v)))} />
          </span>
        </label>
        <label class="field">
          <span class="field-label">{translate('bio')}</span>
          <textarea rows={3} value={bio()} {...limitTo(BIO_MAX, (v) => ((typed.bio = true), setBio(v)))} />
        </label>
        <label class="check">
          <input type="checkbox" checked={feed.showFollowing} onChange={(e) => void setShowFollowing(e.currentTarget.checked)} />
          <span>{translate('showFollowing')}</span>
        </label>
        <Show when={problem()}>
          {(key) => (
            <p class="error-line" role="alert">
              {translate(key())}
            </p>
          )}
        </Show>
        <div class="dialog-actions">
          <button type="submit" class="primary" disabled={busy()}>
            {translate(saving() ? 'saving' : 'save')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
