// An attachment inside a bubble: photos and videos in a box of their own shape (small photos
// load by themselves, the rest on tap), files as a chip that saves them under their name, and
// voice messages with their waveform, position and speed. While fetching, the progress and a
// cancel button show on the message; a failed fetch says so and tapping tries again.
import { createMemo, createSignal, For, Match, onCleanup, Show, Switch, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { durationText, sizeText } from '../chats/format';
import { ClockIcon, CloseIcon, DownloadIcon, PauseIcon, PlayIcon, RetryIcon } from '../icons';
import { createMediaLoad, loadsAtOnce, saveAs, type MediaLoad } from './media';
import { barHeights, nextSpeed, playedBars } from './voice';
import type { Attachment } from '../../app/types';

function CancelLoad(props: { load: MediaLoad; class?: string }): JSX.Element {
  return (
    <button type="button" class={'icon small media-cancel ' + (props.class ?? '')} aria-label={translate('cancel')} onClick={(e) => (e.stopPropagation(), props.load.cancel())}>
      <CloseIcon />
    </button>
  );
}

/** The tiny JPEG carried in the message, shown blurred until the media itself is here. */
function previewUrl(a: Attachment): string | null {
  if (!a.preview?.length || typeof URL.createObjectURL !== 'function') return null;
  const url = URL.createObjectURL(new Blob([a.preview as BlobPart], { type: 'image/jpeg' }));
  onCleanup(() => URL.revokeObjectURL(url));
  return url;
}

function Visual(props: { a: Attachment }): JSX.Element {
  const a = () => props.a;
  const media = createMediaLoad(a);
  if (loadsAtOnce(a())) void media.load();
  const preview = previewUrl(a());
  const ratio = () => (a().width && a().height ? `${a().width} / ${a().height}` : '4 / 3');
  const pill = () => {
    switch (media.phase()) {
      case 'loading':
        return translate('loading') + ' ' + media.percent() + '%';
      case 'failed':
        return translate('loadFailed');
      default:
        return a().kind === 'video'
          ? '▶ ' + durationText(a().durationMs ?? 0) + ' · ' + sizeText(a().size)
          : translate('tapToLoad') + ' · ' + sizeText(a().size);
    }
  };
  return (
    <div class="media-box" style={{ 'aspect-ratio': ratio() }}>
      <Show
        when={media.url()}
        fallback={
          <>
            <Show when={preview}>{(p) => <img class="media-preview" src={p()} alt="" aria-hidden="true" />}</Show>
            <button
              type="button"
              class="media-cover"
              aria-label={(a().kind === 'video' ? translate('video') : translate('photo')) + ', ' + pill()}
              aria-busy={media.phase() === 'loading'}
              onClick={() => media.phase() !== 'loading' && void media.load()}
            >
              <span class="pill" classList={{ failed: media.phase() === 'failed' }}>
                {pill()}
              </span>
            </button>
            <Show when={media.phase() === 'loading'}>
              <span class="media-progress" aria-hidden="true" style={{ '--pct': media.percent() + '%' }} />
              <CancelLoad load={media} class="corner" />
            </Show>
          </>
        }
      >
        {(u) =>
          a().kind === 'photo' ? (
            <img src={u()} alt={translate('photo')} loading="lazy" />
          ) : (
            <video src={u()} controls playsinline preload="metadata" aria-label={translate('video')} />
          )
        }
      </Show>
    </div>
  );
}

function FileChip(props: { a: Attachment }): JSX.Element {
  const a = () => props.a;
  const media = createMediaLoad(a);
  const name = () => a().name || translate('file');
  const open = async () => {
    if (media.phase() === 'loading') return;
    const url = await media.load();
    if (url) saveAs(url, a().name || 'file');
  };
  const detail = () =>
    media.phase() === 'loading' ? media.percent() + '%' : media.phase() === 'failed' ? translate('loadFailed') : sizeText(a().size);
  return (
    <div class="file-row">
      <button type="button" class="file-chip" aria-label={name() + ', ' + detail()} aria-busy={media.phase() === 'loading'} onClick={() => void open()}>
        <span class="file-icon" aria-hidden="true">
          <Switch fallback={<DownloadIcon />}>
            <Match when={media.phase() === 'loading'}>
              <ClockIcon />
            </Match>
            <Match when={media.phase() === 'failed'}>
              <RetryIcon />
            </Match>
          </Switch>
        </span>
        <span class="file-text">
          <span class="file-name">{name()}</span>
          <span class="fine" classList={{ 'load-failed': media.phase() === 'failed' }}>
            {detail()}
          </span>
        </span>
      </button>
      <Show when={media.phase() === 'loading'}>
        <CancelLoad load={media} />
      </Show>
    </div>
  );
}

function Voice(props: { a: Attachment }): JSX.Element {
  const a = () => props.a;
  const media = createMediaLoad(a);
  const [playing, setPlaying] = createSignal(false);
  const [position, setPosition] = createSignal(0);
  const [speed, setSpeed] = createSignal(1);
  let audio: HTMLAudioElement | null = null;
  const heights = createMemo(() => barHeights(a().waveform));
  const duration = () => a().durationMs ?? 0;
  const played = () => playedBars(position(), duration(), heights().length);
  const release = () => {
    if (!audio) return;
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
    audio = null;
  };
  onCleanup(release);
  const toggle = async () => {
    if (media.phase() === 'loading') return;
    if (audio && playing()) {
      audio.pause();
      return;
    }
    const url = await media.load();
    if (!url) return;
    if (!audio) {
      const el = new Audio(url);
      audio = el;
      el.playbackRate = speed();
      el.ontimeupdate = () => setPosition(el.currentTime * 1000);
      el.onplay = () => setPlaying(true);
      el.onpause = () => setPlaying(false);
      el.onended = () => {
        setPlaying(false);
        setPosition(0);
      };
    }
    await audio.play().catch(() => setPlaying(false));
  };
  const cycle = () => {
    const next = nextSpeed(speed());
    setSpeed(next);
    if (audio) audio.playbackRate = next;
  };
  const label = () =>
    media.phase() === 'loading' ? translate('loading') : playing() ? translate('pause') : translate('play');
  return (
    <div class="voice" classList={{ playing: playing() }}>
      <button type="button" class="voice-play" aria-label={translate('voiceMessage') + ': ' + label()} aria-busy={media.phase() === 'loading'} onClick={() => void toggle()}>
        <Switch fallback={<PlayIcon />}>
          <Match when={media.phase() === 'loading'}>
            <ClockIcon />
          </Match>
          <Match when={playing()}>
            <PauseIcon />
          </Match>
        </Switch>
      </button>
      <div class="voice-body">
        <span class="waveform" aria-hidden="true">
          <For each={heights()}>{(h, i) => <span class="bar" classList={{ played: i() < played() }} style={{ height: h + '%' }} />}</For>
        </span>
        <span class="fine voice-time" classList={{ 'load-failed': media.phase() === 'failed' }}>
          {media.phase() === 'failed'
            ? translate('loadFailed')
            : media.phase() === 'loading'
              ? media.percent() + '%'
              : durationText(playing() ? position() : duration())}
        </span>
      </div>
      <Show when={media.phase() === 'loading'}>
        <CancelLoad load={media} />
      </Show>
      <button type="button" class="voice-speed" aria-label={translate('playbackSpeed') + ' ×' + speed()} onClick={cycle}>
        ×{speed()}
      </button>
    </div>
  );
}

export function AttachmentView(props: { a: Attachment }): JSX.Element {
  return (
    <Switch fallback={<FileChip a={props.a} />}>
      <Match when={props.a.kind === 'photo' || props.a.kind === 'video'}>
        <Visual a={props.a} />
      </Match>
      <Match when={props.a.kind === 'voice'}>
        <Voice a={props.a} />
      </Match>
    </Switch>
  );
}
