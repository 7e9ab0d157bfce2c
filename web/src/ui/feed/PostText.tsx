import { For, Match, Switch, type JSX } from 'solid-js';
import { showView } from '../../app/social/nav';
import { textRuns } from './text';

/** A post's text with its #tags (search), @mentions (profiles) and web links. */
export function PostText(props: { text: string; class?: string }): JSX.Element {
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <p class={props.class ? `post-text ${props.class}` : 'post-text'}>
      <For each={textRuns(props.text)}>
        {(run) => (
          <Switch fallback={run.text}>
            <Match when={run.kind === 'tag'}>
              <a class="tag" href={'/app/?q=' + encodeURIComponent(run.text)} onClick={(e) => {
                e.preventDefault();
                stop(e);
                showView({ name: 'search', query: run.text });
              }}>{run.text}</a>
            </Match>
            <Match when={run.kind === 'mention' && run}>
              {(m) => (
                <a class="mention" href={'/@' + (m() as { username: string }).username} onClick={(e) => {
                  e.preventDefault();
                  stop(e);
                  showView({ name: 'profile', username: (m() as { username: string }).username });
                }}>{run.text}</a>
              )}
            </Match>
            <Match when={run.kind === 'link' && run}>
              {(l) => (
                <a class="link" href={(l() as { href: string }).href} target="_blank" rel="noopener noreferrer nofollow" onClick={stop}>
                  {run.text}
                </a>
              )}
            </Match>
          </Switch>
        )}
      </For>
    </p>
  );
}
