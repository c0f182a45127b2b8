/**
 * How far an element's position runs ahead of what its graph sounds. Once an
 * element feeds Web Audio, WebKitGTK's media pipeline hands the graph about
 * a second of sound at once when playback starts and reports the position of
 * what it handed over: the position leads what is heard by that much, the
 * whole song long, and `ended` comes that long before the last sound. The
 * lead is the position minus where playback started and the time played
 * since, read at each position report. Without a graph there is none.
 */
interface Lead {
  /** Where playback started and when (ms), or null while paused. */
  from: { position: number; at: number } | null;
  seconds: number;
}

const leads = new WeakMap<HTMLMediaElement, Lead>();

/** Longer leads are not the pipeline's buffer but a position report gone astray. */
const MAX_SOUND_LAG = 3;

/** Starts following the lead of an element that now feeds an audio graph. */
export function followSoundLag(element: HTMLMediaElement): void {
  const lead: Lead = { from: null, seconds: 0 };
  leads.set(element, lead);
  // A pause keeps what was handed over; a seek lets it go.
  const start = () => {
    lead.from = element.paused ? null : { position: element.currentTime - lead.seconds, at: performance.now() };
  };
  const stop = () => {
    lead.from = null;
  };
  element.addEventListener("play", start);
  element.addEventListener("seeked", () => {
    lead.seconds = 0;
    start();
  });
  // The clock starts with the sound; what the pipeline handed over before counts as lead.
  element.addEventListener("playing", () => {
    if (lead.from) lead.from.at = performance.now();
    else start();
  });
  element.addEventListener("pause", stop);
  element.addEventListener("emptied", () => {
    stop();
    lead.seconds = 0;
  });
  element.addEventListener("timeupdate", () => measureLead(element, lead));
}

function measureLead(element: HTMLMediaElement, lead: Lead): void {
  const from = lead.from;
  if (!from || element.paused || element.ended) return;
  const rate = element.playbackRate > 0 ? element.playbackRate : 1;
  const played = ((performance.now() - from.at) / 1000) * rate;
  const ahead = element.currentTime - from.position - played;
  lead.seconds = ahead > 0 && ahead < MAX_SOUND_LAG ? ahead : 0;
}

/** Seconds the element's position leads what is heard of it; 0 without a graph. */
export function soundLag(element: HTMLMediaElement): number {
  const lead = leads.get(element);
  if (!lead) return 0;
  measureLead(element, lead);
  return lead.seconds;
}

/** The position of what the element sounds now. */
export function heardTime(element: HTMLMediaElement): number {
  return Math.max(0, element.currentTime - soundLag(element));
}
