/**
 * How far an element's position runs ahead of what its graph sounds. Once an
 * element feeds Web Audio, WebKitGTK's media pipeline hands the graph about
 * a second of sound at once when playback starts and reports the position of
 * what it handed over: the position leads what is heard by that much, the
 * whole song long, and `ended` comes that long before the last sound. The
 * lead is the position minus where playback started and the time played
 * since by the graph's own clock (the sound it has rendered, which can run
 * a little slower than the wall clock), read at each position report.
 * Without a graph there is none.
 */
interface Lead {
  /** Where playback started and when (the graph's clock, s), or null while paused. */
  from: { position: number; at: number } | null;
  seconds: number;
  /** The graph's clock in seconds. */
  clock: () => number;
}

const leads = new WeakMap<HTMLMediaElement, Lead>();

/** Longer leads are not the pipeline's buffer but a position report gone astray. */
const MAX_SOUND_LAG = 3;

/** Starts following the lead of an element that now feeds an audio graph. */
export function followSoundLag(element: HTMLMediaElement, clock: () => number): void {
  const lead: Lead = { from: null, seconds: 0, clock };
  leads.set(element, lead);
  // A pause keeps what was handed over; a seek lets it go.
  const start = () => {
    lead.from = element.paused ? null : { position: element.currentTime - lead.seconds, at: lead.clock() };
  };
  const stop = () => {
    lead.from = null;
  };
  element.addEventListener("play", start);
  // The pipeline may hand sound over before `seeked`: the start is where the seek went.
  let target = 0;
  element.addEventListener("seeking", () => {
    target = element.currentTime;
  });
  element.addEventListener("seeked", () => {
    lead.seconds = 0;
    lead.from = element.paused ? null : { position: target, at: lead.clock() };
  });
  // The clock starts with the sound; what the pipeline handed over before counts as lead.
  element.addEventListener("playing", () => {
    if (lead.from) lead.from.at = lead.clock();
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
  const played = (lead.clock() - from.at) * rate;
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

/**
 * Calls `heard` once the sound the element's graph still holds has been
 * heard (at once without a lead), by the graph's clock; returns the way to
 * call it off.
 */
export function whenHeard(element: HTMLMediaElement, heard: () => void): () => void {
  const lead = leads.get(element);
  const seconds = lead ? soundLag(element) : 0;
  if (!lead || seconds <= 0) {
    heard();
    return () => undefined;
  }
  const rate = element.playbackRate > 0 ? element.playbackRate : 1;
  const from = lead.clock();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const check = () => {
    const left = seconds / rate - (lead.clock() - from);
    if (left <= 0.005) heard();
    else timer = setTimeout(check, left * 1000);
  };
  check();
  return () => clearTimeout(timer);
}
