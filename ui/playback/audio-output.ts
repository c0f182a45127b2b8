import { useCallback, useEffect, useRef, useState } from "react";
import { describeError, isCancelledRequest } from "../client";
import { convertFileSrc, isDesktop } from "../host";
import { registerAudioElement } from "./audio-element";
import { audioGraphFor, audioGraphNeeded, resumeAudioGraph, setOutputVolume, startAudioGraph } from "./audio-graph";
import { heardTime, whenHeard } from "./sound-lag";
import { audioEffectsStore, isCloudSong, playerStore, STOP_AUDIO_EVENT, usePlayerStore, type PlayerSong } from "../state";
import { fetchAhead, forgetKeptSongs, openCloudSource, openCloudSourceEarly, openNextSource, type CloudSource } from "./cloud-source";
import { songFetchedAhead } from "./fetch-ahead";
import { createCrossfade, transitionLength } from "./crossfade";
import { createOutputElement, handOverDelay, startDelay } from "./hand-over";
import { playbackFailure } from "./playback-failure";
import { warmUpMediaStack } from "./media-warm-up";

interface HeldSource {
  key: string;
  address: string;
  /** The fetch failed: a new play request fetches again. */
  failed: boolean;
}

const NO_SOURCE: HeldSource = { key: "", address: "", failed: false };

/** Seconds before a song's end from which the next song is fetched whatever else runs. */
const FETCH_AHEAD_BEFORE_END = 15;

/** The text shown for a failed fetch; none for the refusals the shell acts on. */
export function failureText(error: unknown): string | null {
  if (isCancelledRequest(error)) return null;
  const message = error instanceof Error ? error.message : String(error);
  if (/^HTTP 40[13]\b/.test(message)) return null;
  return `无法播放：${describeError(error)}`;
}

/** The key of a cloud song's stream, "" for local songs and songs without a numeric id. */
export function cloudKey(song: PlayerSong | null): string {
  if (!isCloudSong(song) || typeof song?.id !== "number") return "";
  return `cloud:${song.id}`;
}

/** The address the element plays for a local song, "" when there is none. */
export function localSource(song: PlayerSong | null): string {
  if (!song || song.sourceType !== "local") return "";
  if (song.localAssetUrl) return song.localAssetUrl;
  if (song.browserObjectUrl) return song.browserObjectUrl;
  if (isDesktop() && song.localPath) return convertFileSrc(song.localPath);
  return "";
}

/** `MediaError.MEDIA_ERR_NETWORK` and `MEDIA_ERR_SRC_NOT_SUPPORTED`. */
const MEDIA_NETWORK_ERROR = 2;
const MEDIA_SOURCE_NOT_SUPPORTED = 4;

function errorName(error: unknown): string {
  return error instanceof Error || error instanceof DOMException ? error.name : "";
}


/** The next song's source in the element that is not playing, loaded and paused. */
interface Prepared {
  key: string;
  element: HTMLAudioElement;
  /** Null while it opens. */
  source: CloudSource | null;
  live: boolean;
}

/** Milliseconds between two steps of a crossfade's levels. */
export const FADE_STEP_MS = 40;

/** A crossfade under way: the song that ends fades out while the next one fades in. */
interface Fade {
  outgoing: HTMLAudioElement;
  incoming: HTMLAudioElement;
  timer: ReturnType<typeof setInterval>;
}

/**
 * WebKit lets an element become audible without a user gesture only once
 * it has been played during one. The element not playing is played (and
 * paused at once) during the user's play, while it holds nothing, so that
 * it may start the next song by itself later: a crossfade raises its
 * volume while it plays, which WebKit would otherwise answer with a pause.
 */
const primed = new WeakSet<HTMLMediaElement>();

function primeForLater(element: HTMLMediaElement): void {
  if (primed.has(element) || element.hasAttribute("src")) return;
  primed.add(element);
  Promise.resolve(element.play()).catch((error: unknown) => {
    // Not during a gesture after all: the next play tries again.
    if (errorName(error) === "NotAllowedError") primed.delete(element);
  });
  element.pause();
}

/** The element's position as heard, for timing what follows its sound. */
function heardPosition(element: HTMLMediaElement) {
  const { paused, duration, playbackRate } = element;
  return { paused, duration, playbackRate, currentTime: heardTime(element) };
}

/** Stops an element and lets go of its file. */
function unloadElement(element: HTMLAudioElement): void {
  element.pause();
  element.removeAttribute("src");
  element.load();
}

/**
 * Makes the elements follow the player store: plays cloud songs from the
 * address their source gives (the host's stream, or a whole download in
 * browser preview), plays local files by address, reports position,
 * duration and the end of a song back to the store, and fetches the song
 * that plays next ahead of time.
 *
 * Two elements take turns: near the end of a song the next cloud song is
 * loaded, paused, into the one not playing, which starts as the current
 * one ends and then becomes the current one. The returned ref is for the
 * element that holds them; the one playing comes first in it.
 */
export function useAudioOutput() {
  const [pair] = useState(() => ({ elements: [createOutputElement(), createOutputElement()], at: 0 }));
  const counter = useRef(0);
  /** The play request waiting for the first start of its element's graph. */
  const firstStart = useRef<{ audio: HTMLAudioElement; requested: string; token: number } | null>(null);
  const sourceRef = useRef("");
  const reloadedSource = useRef("");
  const prepared = useRef<Prepared | null>(null);
  /** A prepared element the store moved to; the source effect takes its source over. */
  const handedOver = useRef<{ key: string; source: CloudSource } | null>(null);
  /** The play version whose load the element handed over already holds. */
  const adoptedVersion = useRef(-1);
  /** The element that was left to play out its last moments after the next one started. */
  const finishing = useRef<HTMLAudioElement | null>(null);
  /** The next song's load, held until the element that is finishing has sounded its end. */
  const waiting = useRef<{ entry: Prepared; load: () => void; release: () => void } | null>(null);
  const handOverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const crossfadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fade = useRef<Fade | null>(null);
  /** Each element's level within a crossfade (1 outside one); its volume is the user's volume times it. */
  const [levels] = useState(() => new Map<HTMLAudioElement, number>());
  const song = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const volume = usePlayerStore((s) => s.volume);
  const playVersion = usePlayerStore((s) => s.playVersion);
  const [cloud, setCloud] = useState<HeldSource>(NO_SOURCE);
  const [attempt, setAttempt] = useState(0);

  const current = useCallback(() => pair.elements[pair.at], [pair]);

  const key = cloudKey(song);
  const taken = key && handedOver.current?.key === key ? handedOver.current.source.address : "";
  const source = key ? taken || (cloud.key === key ? cloud.address : "") : localSource(song);
  sourceRef.current = source;

  const outputRef = useCallback(
    (node: HTMLElement | null) => {
      if (!node) return;
      for (const element of [pair.elements[pair.at], pair.elements[1 - pair.at]]) node.appendChild(element);
    },
    [pair],
  );

  const cancelHandOver = useCallback(() => {
    if (handOverTimer.current !== null) clearTimeout(handOverTimer.current);
    handOverTimer.current = null;
  }, []);

  /** Lets go of the prepared next song. */
  const dropPrepared = useCallback(() => {
    cancelHandOver();
    const entry = prepared.current;
    if (!entry) return;
    prepared.current = null;
    entry.live = false;
    if (waiting.current?.entry === entry) {
      waiting.current.release();
      waiting.current = null;
    }
    if (entry.source) {
      unloadElement(entry.element);
      entry.source.release();
    }
  }, [cancelHandOver]);

  /** Loads the song that plays next into the element not playing; null drops what it held. */
  const prepareNext = useCallback(
    (next: (PlayerSong & { id: number }) | null) => {
      const nextKey = cloudKey(next);
      if (nextKey && prepared.current?.key === nextKey) return;
      dropPrepared();
      if (!next || !nextKey) return;
      const element = pair.elements[1 - pair.at];
      const entry: Prepared = { key: nextKey, element, source: null, live: true };
      prepared.current = entry;
      const lost = () => {
        if (prepared.current === entry) dropPrepared();
      };
      openNextSource(next).then((opened) => {
        if (!entry.live) {
          opened.release();
          return;
        }
        const load = () => {
          entry.source = opened;
          element.src = opened.address;
          element.load();
          // While the spectrum or an effect needs Web Audio, the next song goes through it from its start.
          if (audioGraphNeeded()) audioGraphFor(element);
          opened.settled?.catch(lost);
        };
        // A short song started while the one before still sounds its last
        // moments in this element: the song after it loads once they are heard.
        if (finishing.current === element) waiting.current = { entry, load, release: opened.release };
        else load();
      }, lost);
    },
    [pair, dropPrepared],
  );

  // One source at a time, released when the song changes and on unmount.
  useEffect(() => {
    playbackFailure.getState().clear();
    if (!key) return;
    const current = playerStore.getState().currentSong as PlayerSong & { id: number };
    let live = true;
    let release = () => {};
    const failed = (error: unknown) => {
      if (!live) return;
      setCloud({ key, address: "", failed: true });
      const text = failureText(error);
      if (text) playbackFailure.getState().show(text);
      else playbackFailure.getState().clear();
      playerStore.getState().setPlaying(false);
    };
    const taken = handedOver.current?.key === key ? handedOver.current.source : null;
    handedOver.current = null;
    if (taken) {
      // The element that held the song ahead plays it; the host is told it
      // now plays, so that its cache keeps it.
      release = taken.release;
      setCloud({ key, address: taken.address, failed: false });
      taken.settled?.catch(failed);
      if (isDesktop()) openCloudSource(current).then((opened) => opened.settled?.catch(failed), failed);
    } else {
      openCloudSource(current).then((opened) => {
        if (!live) {
          opened.release();
          return;
        }
        release = opened.release;
        setCloud({ key, address: opened.address, failed: false });
        opened.settled?.catch(failed);
      }, failed);
    }
    return () => {
      live = false;
      release();
      setCloud((held) => (held.key === key ? NO_SOURCE : held));
    };
  }, [key, attempt]);

  // A play request for a cloud song whose fetch failed fetches it again.
  const cloudFailed = cloud.key === key && cloud.failed;
  const lastRequest = useRef({ playVersion, playing });
  useEffect(() => {
    const previous = lastRequest.current;
    lastRequest.current = { playVersion, playing };
    const requested = playVersion !== previous.playVersion || (playing && !previous.playing);
    if (requested && playing && cloudFailed) setAttempt((n) => n + 1);
  }, [playVersion, playing, cloudFailed]);

  // The next song is fetched ahead once the current one has its source,
  // and loaded into the other element once the current one nears its end.
  const aheadKey = useRef("");
  const urgentKey = useRef("");
  useEffect(() => {
    if (!source) return;
    const sendAhead = (urgent: boolean) => {
      // Random play draws the next song now, so that it can be fetched.
      playerStore.getState().drawNext();
      const next = songFetchedAhead(playerStore.getState());
      const nextKey = next ? `${cloudKey(next)}${urgent ? ":now" : ""}` : "";
      if (nextKey === aheadKey.current) return;
      aheadKey.current = nextKey;
      fetchAhead(next, urgent);
    };
    aheadKey.current = "";
    urgentKey.current = "";
    sendAhead(false);
    const songKey = (song: PlayerSong | null) => cloudKey(song) || `${song?.sourceType}:${String(song?.id ?? "")}`;
    const forSong = songKey(playerStore.getState().currentSong);
    const unsubscribe = playerStore.subscribe((state, before) => {
      // Another song became current: its own source brings its own turn.
      if (songKey(state.currentSong) !== forSong) return;
      if (state.queue !== before.queue || state.nextUpQueue !== before.nextUpQueue || state.playMode !== before.playMode) {
        sendAhead(urgentKey.current !== "");
        if (urgentKey.current) prepareNext(songFetchedAhead(playerStore.getState()));
      }
      const left = state.duration - state.currentTime;
      if (state.duration > 0 && left <= FETCH_AHEAD_BEFORE_END && urgentKey.current === "") {
        urgentKey.current = "urgent";
        sendAhead(true);
        prepareNext(songFetchedAhead(playerStore.getState()));
      }
    });
    return unsubscribe;
  }, [source, prepareNext]);

  const requestPlay = useCallback((audio: HTMLAudioElement, requested: string) => {
    if (isDesktop()) for (const element of pair.elements) if (element !== audio) primeForLater(element);
    const pending = firstStart.current;
    if (pending?.audio === audio) {
      // Asked again while the graph's first start runs: that start plays it.
      if (pending.requested === requested && pending.token === counter.current) return;
      // Called off meanwhile (a pause, another song): the element gets its song back.
      firstStart.current = null;
      if (!audio.hasAttribute("src")) {
        audio.src = requested;
        audio.load();
      }
    }
    counter.current += 1;
    const token = counter.current;
    const starting = isDesktop() && audio.getAttribute("src") === requested ? startAudioGraph(audio) : null;
    if (starting) {
      firstStart.current = { audio, requested, token };
      // The first play of an element whose graph could not run before (its
      // context needs the user's gesture): the song it loaded meanwhile is
      // let go, the element is played empty during the gesture (so that it
      // may sound later), and it loads the song afresh once the graph's
      // output runs, so that the song is heard from where it starts. The
      // desktop web view's media pipeline loses that sound otherwise.
      unloadElement(audio);
      primeForLater(audio);
      void starting.running.then(() => {
        if (firstStart.current?.token !== token || counter.current !== token || sourceRef.current !== requested) return;
        firstStart.current = null;
        playerStore.getState().setCurrentTime(starting.from);
        audio.src = requested;
        audio.load();
        requestPlay(audio, requested);
      });
      return;
    }
    resumeAudioGraph(audio);
    Promise.resolve(audio.play()).then(
      () => {
        if (counter.current !== token) return;
        playbackFailure.getState().clear();
        playerStore.getState().setPlaying(true);
      },
      (error: unknown) => {
        if (counter.current !== token) return;
        const name = errorName(error);
        if (name === "AbortError" || name === "NotSupportedError") return;
        if (audio.getAttribute("src") !== requested) return;
        playerStore.getState().setPlaying(false);
      },
    );
  }, [pair]);

  const pause = useCallback((audio: HTMLAudioElement) => {
    counter.current += 1;
    audio.pause();
  }, []);

  const unload = useCallback(
    (audio: HTMLAudioElement) => {
      const hadSource = audio.hasAttribute("src");
      pause(audio);
      audio.removeAttribute("src");
      audio.load();
      return hadSource;
    },
    [pause],
  );

  // Load the source afresh whenever it or the play version changes.
  useEffect(() => {
    const audio = current();
    if (!source) {
      // Nothing was loaded at start: keep a restored position for the download to come.
      if (unload(audio)) {
        playerStore.getState().setCurrentTime(0);
        playerStore.getState().setDuration(0);
      }
      return;
    }
    if (adoptedVersion.current === playVersion && audio.getAttribute("src") === source) {
      // The element that held the song ahead has it loaded already.
      adoptedVersion.current = -1;
      if (Number.isFinite(audio.duration) && audio.duration > 0) playerStore.getState().setDuration(audio.duration);
      if (!playerStore.getState().playing) pause(audio);
      else if (audio.paused) requestPlay(audio, source);
      return;
    }
    audio.src = source;
    audio.load();
    if (playerStore.getState().playing) requestPlay(audio, source);
    else pause(audio);
  }, [source, playVersion, current, requestPlay, pause, unload]);

  const firstPlayingRun = useRef(true);
  useEffect(() => {
    const audio = current();
    if (firstPlayingRun.current) {
      firstPlayingRun.current = false;
      return;
    }
    if (!sourceRef.current) return;
    if (playing) {
      if (audio.paused) requestPlay(audio, sourceRef.current);
    } else {
      pause(audio);
    }
  }, [playing, current, requestPlay, pause]);

  useEffect(() => {
    for (const element of pair.elements) setOutputVolume(element, volume * (levels.get(element) ?? 1));
  }, [pair, volume, levels]);

  // With no song to restore, nothing loads before the first play: set the
  // media stack up meanwhile so that the first play does not wait for it.
  useEffect(() => (playerStore.getState().currentSong ? undefined : warmUpMediaStack()), []);

  useEffect(() => {
    registerAudioElement(current());
    const store = playerStore.getState;

    /** The store moved to the prepared song: its element becomes the current one. */
    const takeOver = (entry: Prepared & { source: CloudSource }, version: number) => {
      prepared.current = null;
      cancelHandOver();
      const old = pair.elements[pair.at];
      pair.at = 1 - pair.at;
      handedOver.current = { key: entry.key, source: entry.source };
      adoptedVersion.current = version;
      registerAudioElement(entry.element);
      if (audioGraphNeeded()) audioGraphFor(entry.element);
      if (finishing.current !== old) unloadElement(old);
      // The element playing comes first among the two.
      old.parentNode?.appendChild(old);
    };

    /** The element has sounded the end of its song: the next song's load held for it goes ahead. */
    const loadWaiting = (element: HTMLAudioElement) => {
      const held = waiting.current;
      if (!held || held.entry.element !== element) return;
      waiting.current = null;
      if (held.entry.live) held.load();
      else held.release();
    };

    const setLevel = (element: HTMLAudioElement, level: number | null) => {
      if (level === null) levels.delete(element);
      else levels.set(element, level);
      setOutputVolume(element, store().volume * (level ?? 1));
    };

    /**
     * Ends a crossfade: at its end, or at once when the user skips, pauses or
     * playback stops. The song fading out stops then; the one fading in
     * plays on at the full volume.
     */
    const endFade = () => {
      const running = fade.current;
      if (!running) return;
      fade.current = null;
      clearInterval(running.timer);
      setLevel(running.incoming, null);
      setLevel(running.outgoing, null);
      if (finishing.current === running.outgoing) {
        finishing.current = null;
        unloadElement(running.outgoing);
        loadWaiting(running.outgoing);
      }
    };

    const cancelCrossfadeTimer = () => {
      if (crossfadeTimer.current !== null) clearTimeout(crossfadeTimer.current);
      crossfadeTimer.current = null;
    };

    /** Seconds the current song overlaps the next; 0 for none. */
    const overlapOf = (audio: HTMLAudioElement): number => {
      const state = store();
      const length = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : state.duration;
      return transitionLength(audioEffectsStore.getState().crossfade, state, length);
    };

    /** Starts the prepared next song and moves the store to it; false when there is none to start. */
    const startNext = (audio: HTMLAudioElement, early: boolean): boolean => {
      const entry = prepared.current;
      const state = store();
      if (!entry?.source || !state.playing || cloudKey(songFetchedAhead(state)) !== entry.key) return false;
      if (early) finishing.current = audio;
      requestPlay(entry.element, entry.source.address);
      store().setCurrentTime(0);
      store().playNext();
      return true;
    };

    /** Times the start of the prepared song once the current one is near its end. */
    const armHandOver = (audio: HTMLAudioElement) => {
      const entry = prepared.current;
      if (!entry?.source || handOverTimer.current !== null) return;
      const delay = handOverDelay(heardPosition(audio));
      if (delay === null) return;
      // A resting audio context takes a moment to sound again: it wakes before the song is due.
      resumeAudioGraph(entry.element);
      handOverTimer.current = setTimeout(() => {
        handOverTimer.current = null;
        if (audio !== current() || prepared.current !== entry) return;
        const left = handOverDelay(heardPosition(audio));
        // Paused or sought away meanwhile: the next position report arms it again.
        if (left === null) return;
        if (left > 4) armHandOver(audio);
        else startNext(audio, true);
      }, delay);
    };

    /**
     * The crossfade's start: the next song starts in the other element, the
     * store moves to it as at the end of a song, and both levels follow the
     * equal-power curve by the clock until the overlap has passed.
     */
    const startCrossfade = (audio: HTMLAudioElement, overlap: number) => {
      const state = store();
      if (!state.playing) return;
      const duration = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : state.duration;
      const position = heardTime(audio);
      const other = pair.elements[1 - pair.at];
      setLevel(other, 0);
      const entry = prepared.current;
      if (!(entry?.source && cloudKey(songFetchedAhead(state)) === entry.key && startNext(audio, true))) {
        // Nothing loaded ahead (a local song, one drawn at random, a fetch
        // still running): the other element loads the next song as the
        // store moves to it, while this one plays on.
        dropPrepared();
        finishing.current = audio;
        pair.at = 1 - pair.at;
        registerAudioElement(other);
        if (audioGraphNeeded()) audioGraphFor(other);
        audio.parentNode?.appendChild(audio);
        store().setCurrentTime(0);
        store().playNext();
      }
      const incoming = current();
      if (incoming === audio) {
        // Nothing followed after all.
        setLevel(other, null);
        return;
      }
      const curve = createCrossfade(overlap, duration, Date.now);
      const step = () => {
        const { phase, outgoing: out, incoming: into } = curve.update(heardTime(audio));
        if (phase === "done") endFade();
        else {
          setLevel(audio, out);
          // The next song rises from silence once it really plays.
          setLevel(incoming, incoming.paused ? 0 : into);
        }
      };
      fade.current = { outgoing: audio, incoming, timer: setInterval(step, FADE_STEP_MS) };
      // The clock starts now; a start late into the overlap (a seek) counts the part passed as done.
      curve.update(Math.max(position, duration - overlap));
      step();
    };

    /** Times the crossfade's start once the current song nears it. */
    const armCrossfade = (audio: HTMLAudioElement) => {
      if (fade.current || crossfadeTimer.current !== null) return;
      const overlap = overlapOf(audio);
      if (overlap <= 0) return;
      const delay = startDelay(heardPosition(audio), overlap);
      if (delay === null) return;
      // The element that will play the next song may have held nothing for a
      // while, its graph's context suspended: it runs again before the start.
      resumeAudioGraph(pair.elements[1 - pair.at]);
      crossfadeTimer.current = setTimeout(() => {
        crossfadeTimer.current = null;
        if (audio !== current() || fade.current) return;
        const length = overlapOf(audio);
        const left = length > 0 ? startDelay(heardPosition(audio), length) : null;
        // Paused, sought away or no longer crossfading: the next position report decides again.
        if (left === null) return;
        if (left > 4) armCrossfade(audio);
        else startCrossfade(audio, length);
      }, delay);
    };

    const onLoadedMetadata = (event: Event) => {
      const audio = event.currentTarget as HTMLAudioElement;
      if (audio !== current()) return;
      const { currentSong, currentTime } = store();
      const length = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : currentSong?.duration || 0;
      store().setDuration(length);
      if (currentTime > 0 && Math.abs(currentTime - audio.currentTime) > 1) {
        audio.currentTime = length > 0 ? Math.min(currentTime, length) : currentTime;
      }
    };
    const onTimeUpdate = (event: Event) => {
      const audio = event.currentTarget as HTMLAudioElement;
      if (audio !== current() || audio.ended || audio.getAttribute("src") !== sourceRef.current) return;
      store().setCurrentTime(heardTime(audio));
      armCrossfade(audio);
      armHandOver(audio);
    };
    /** Ends that wait for the last sound an element's graph still holds, by element. */
    const endWaits = new Map<HTMLAudioElement, () => void>();
    const onEnded = (event: Event) => {
      const audio = event.currentTarget as HTMLAudioElement;
      // `ended` comes as the element's position reaches the end; its sound may be heard later.
      const source = audio.getAttribute("src");
      endWaits.get(audio)?.();
      endWaits.delete(audio);
      let waited = false;
      let done = false;
      const cancel = whenHeard(audio, () => {
        done = true;
        endWaits.delete(audio);
        // Played again or given another file meanwhile: that is not this end.
        if (!waited || (audio.getAttribute("src") === source && audio.ended)) songEnded(audio);
      });
      waited = true;
      if (!done) endWaits.set(audio, cancel);
    };
    const songEnded = (audio: HTMLAudioElement) => {
      if (audio === finishing.current) {
        finishing.current = null;
        if (audio !== current() && prepared.current?.element !== audio) unloadElement(audio);
        loadWaiting(audio);
        return;
      }
      if (audio !== current()) return;
      if (startNext(audio, false)) return;
      store().setCurrentTime(0);
      store().playNext();
    };
    // WebKit's media pipeline now and then reads an in-memory file from the
    // wrong offset and gives up with "source not supported". The bytes are
    // fine: loading the same address once more plays them.
    const onError = (event: Event) => {
      const audio = event.currentTarget as HTMLAudioElement;
      if (audio !== current()) {
        if (prepared.current?.element === audio && audio.hasAttribute("src")) dropPrepared();
        return;
      }
      const source = sourceRef.current;
      // The connection to the host's stream broke (the service went away
      // mid-song): say so and stop, as a failed fetch does.
      if (audio.error?.code === MEDIA_NETWORK_ERROR && audio.getAttribute("src") === source && source) {
        playbackFailure.getState().show(`无法播放：${describeError("Load failed: network error")}`);
        store().setPlaying(false);
        return;
      }
      const failed = audio.error?.code === MEDIA_SOURCE_NOT_SUPPORTED;
      if (!failed || !source.startsWith("blob:") || audio.getAttribute("src") !== source) return;
      if (reloadedSource.current === source) return;
      reloadedSource.current = source;
      audio.load();
      if (store().playing) requestPlay(audio, source);
    };
    const onStop = () => {
      // Sign-out or another space: the songs kept from this one go too.
      endFade();
      cancelCrossfadeTimer();
      dropPrepared();
      handedOver.current = null;
      finishing.current = null;
      forgetKeptSongs();
      playbackFailure.getState().clear();
      unload(current());
      unloadElement(pair.elements[1 - pair.at]);
      store().setCurrentTime(0);
      store().setDuration(0);
    };

    const unsubscribe = playerStore.subscribe((state, before) => {
      // A cloud song that becomes current starts its stream at once; the
      // source effect, which runs after the page has rendered, takes it over.
      const song = state.currentSong;
      if (song !== before.currentSong && cloudKey(song) && cloudKey(song) !== cloudKey(before.currentSong)) {
        openCloudSourceEarly(song as PlayerSong & { id: number });
      }
      // A skip, a new queue or a pause during a crossfade ends it: the song fading out stops.
      if (fade.current && (state.playVersion !== before.playVersion || (!state.playing && before.playing))) endFade();
      const entry = prepared.current;
      if (!entry) return;
      if (state.playVersion !== before.playVersion && entry.source && cloudKey(song) === entry.key) {
        takeOver(entry as Prepared & { source: CloudSource }, state.playVersion);
        return;
      }
      const moved =
        song !== before.currentSong ||
        state.currentIndex !== before.currentIndex ||
        state.queue !== before.queue ||
        state.nextUpQueue !== before.nextUpQueue ||
        state.playMode !== before.playMode;
      // A skip or a change of the queue: what was prepared may no longer play next.
      if (moved && cloudKey(songFetchedAhead(state)) !== entry.key) dropPrepared();
    });

    for (const element of pair.elements) {
      element.addEventListener("loadedmetadata", onLoadedMetadata);
      element.addEventListener("timeupdate", onTimeUpdate);
      element.addEventListener("ended", onEnded);
      element.addEventListener("error", onError);
    }
    window.addEventListener(STOP_AUDIO_EVENT, onStop);
    return () => {
      unsubscribe();
      endFade();
      cancelCrossfadeTimer();
      dropPrepared();
      for (const element of pair.elements) {
        element.removeEventListener("loadedmetadata", onLoadedMetadata);
        element.removeEventListener("timeupdate", onTimeUpdate);
        element.removeEventListener("ended", onEnded);
        element.removeEventListener("error", onError);
      }
      window.removeEventListener(STOP_AUDIO_EVENT, onStop);
      for (const cancel of endWaits.values()) cancel();
      endWaits.clear();
      registerAudioElement(null);
    };
  }, [pair, levels, current, unload, requestPlay, cancelHandOver, dropPrepared]);

  return outputRef;
}
