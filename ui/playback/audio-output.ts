import { useCallback, useEffect, useRef, useState } from "react";
import { describeError, isCancelledRequest } from "../client";
import { convertFileSrc, isDesktop } from "../host";
import { registerAudioElement } from "./audio-element";
import { isCloudSong, playerStore, STOP_AUDIO_EVENT, usePlayerStore, type PlayerSong } from "../state";
import { fetchAhead, forgetKeptSongs, openCloudSource, openCloudSourceEarly } from "./cloud-source";
import { songFetchedAhead } from "./fetch-ahead";
import { playbackFailure } from "./playback-failure";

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

/**
 * Makes the element follow the player store: plays cloud songs from the
 * address their source gives (the host's stream, or a whole download in
 * browser preview), plays local files by address, reports position,
 * duration and the end of a song back to the store, and fetches the song
 * that plays next ahead of time.
 */
export function useAudioOutput() {
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const counter = useRef(0);
  const sourceRef = useRef("");
  const reloadedSource = useRef("");
  const song = usePlayerStore((s) => s.currentSong);
  const playing = usePlayerStore((s) => s.playing);
  const volume = usePlayerStore((s) => s.volume);
  const playVersion = usePlayerStore((s) => s.playVersion);
  const [cloud, setCloud] = useState<HeldSource>(NO_SOURCE);
  const [attempt, setAttempt] = useState(0);

  const key = cloudKey(song);
  const source = key ? (cloud.key === key ? cloud.address : "") : localSource(song);
  sourceRef.current = source;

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
    openCloudSource(current).then((opened) => {
      if (!live) {
        opened.release();
        return;
      }
      release = opened.release;
      setCloud({ key, address: opened.address, failed: false });
      opened.settled?.catch(failed);
    }, failed);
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

  // The next song is fetched ahead once the current one has its source.
  const aheadKey = useRef("");
  const urgentKey = useRef("");
  useEffect(() => {
    if (!source) return;
    const sendAhead = (urgent: boolean) => {
      const next = songFetchedAhead(playerStore.getState());
      const nextKey = next ? `${cloudKey(next)}${urgent ? ":now" : ""}` : "";
      if (nextKey === aheadKey.current) return;
      aheadKey.current = nextKey;
      fetchAhead(next, urgent);
    };
    aheadKey.current = "";
    urgentKey.current = "";
    sendAhead(false);
    const unsubscribe = playerStore.subscribe((state, before) => {
      if (state.queue !== before.queue || state.nextUpQueue !== before.nextUpQueue || state.playMode !== before.playMode) {
        sendAhead(urgentKey.current !== "");
      }
      const left = state.duration - state.currentTime;
      if (state.duration > 0 && left <= FETCH_AHEAD_BEFORE_END && urgentKey.current === "") {
        urgentKey.current = "urgent";
        sendAhead(true);
      }
    });
    return unsubscribe;
  }, [source]);

  const requestPlay = useCallback((audio: HTMLAudioElement, requested: string) => {
    counter.current += 1;
    const token = counter.current;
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
  }, []);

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
    const audio = audioRef.current;
    if (!audio) return;
    if (!source) {
      // Nothing was loaded at start: keep a restored position for the download to come.
      if (unload(audio)) {
        playerStore.getState().setCurrentTime(0);
        playerStore.getState().setDuration(0);
      }
      return;
    }
    audio.src = source;
    audio.load();
    if (playerStore.getState().playing) requestPlay(audio, source);
    else pause(audio);
  }, [source, playVersion, requestPlay, pause, unload]);

  const firstPlayingRun = useRef(true);
  useEffect(() => {
    const audio = audioRef.current;
    if (firstPlayingRun.current) {
      firstPlayingRun.current = false;
      return;
    }
    if (!audio || !sourceRef.current) return;
    if (playing) {
      if (audio.paused) requestPlay(audio, sourceRef.current);
    } else {
      pause(audio);
    }
  }, [playing, requestPlay, pause]);

  useEffect(() => {
    if (audioRef.current) audioRef.current.volume = volume;
  }, [volume]);

  useEffect(() => {
    const audio = audioRef.current;
    if (!audio) return;
    registerAudioElement(audio);
    const store = playerStore.getState;

    const onLoadedMetadata = () => {
      const { currentSong, currentTime } = store();
      const length = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : currentSong?.duration || 0;
      store().setDuration(length);
      if (currentTime > 0 && Math.abs(currentTime - audio.currentTime) > 1) {
        audio.currentTime = length > 0 ? Math.min(currentTime, length) : currentTime;
      }
    };
    const onTimeUpdate = () => {
      if (audio.ended || audio.getAttribute("src") !== sourceRef.current) return;
      store().setCurrentTime(audio.currentTime);
    };
    const onEnded = () => {
      store().setCurrentTime(0);
      store().playNext();
    };
    // WebKit's media pipeline now and then reads an in-memory file from the
    // wrong offset and gives up with "source not supported". The bytes are
    // fine: loading the same address once more plays them.
    const onError = () => {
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
      forgetKeptSongs();
      playbackFailure.getState().clear();
      unload(audio);
      store().setCurrentTime(0);
      store().setDuration(0);
    };

    // A cloud song that becomes current starts its stream at once; the
    // source effect, which runs after the page has rendered, takes it over.
    const unsubscribe = playerStore.subscribe((state, before) => {
      const song = state.currentSong;
      if (song === before.currentSong || !cloudKey(song) || cloudKey(song) === cloudKey(before.currentSong)) return;
      openCloudSourceEarly(song as PlayerSong & { id: number });
    });

    audio.addEventListener("loadedmetadata", onLoadedMetadata);
    audio.addEventListener("timeupdate", onTimeUpdate);
    audio.addEventListener("ended", onEnded);
    audio.addEventListener("error", onError);
    window.addEventListener(STOP_AUDIO_EVENT, onStop);
    return () => {
      unsubscribe();
      audio.removeEventListener("loadedmetadata", onLoadedMetadata);
      audio.removeEventListener("timeupdate", onTimeUpdate);
      audio.removeEventListener("ended", onEnded);
      audio.removeEventListener("error", onError);
      window.removeEventListener(STOP_AUDIO_EVENT, onStop);
      registerAudioElement(null);
    };
  }, [unload, requestPlay]);

  return audioRef;
}
