// The dialogs a post card opens, shown once by the shell: share (repost or quote) and report.
import { createSignal } from 'solid-js';
import type { FeedPost } from '../../app/social/state';

const [share, setShare] = createSignal<FeedPost | null>(null);
const [report, setReport] = createSignal<FeedPost | null>(null);

export const shareTarget = share;
export const openShare = (post: FeedPost): void => void setShare(post);
export const closeShare = (): void => void setShare(null);

/** The post being reported; the report dialog reads it and closes with `closeReport`. */
export const reportTarget = report;
export const openReport = (post: FeedPost): void => void setReport(post);
export const closeReport = (): void => void setReport(null);
