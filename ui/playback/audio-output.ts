import { useCallback, useEffect, useRef, useState } from "react";
import { fetchBinary, SongApi } from "../client";
import { convertFileSrc, isDesktop } from "../host";
import { registerAudioElement } from "./audio-element";
import { isCloudSong, playerStore, STOP_AUDIO_EVENT, usePlayerStore, type PlayerSong } from "../state";

interface CloudSource {
  key: string;
  address: string;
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

/** `MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED`. */
const MEDIA_SOURCE_NOT_SUPPORTED = 4;

function errorName(error: unknown): string {
  return error instanceof Error || error instanceof DOMException ? error.name : "";
}

/**
 * Makes the element follow the player store: downloads cloud songs whole and
 * plays them from memory, plays local files by address, reports position,
 * duration and the end of a song back to the store.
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
  const [cloud, setCloud] = useState<CloudSource>({ key: "", address: "" });

  const key = cloudKey(song);
  const source = key ? (cloud.key === key ? cloud.address : "") : localSource(song);
  sourceRef.current = source;

  // One downloaded file at a time, released when the song changes and on unmount.
  useEffect(() => {
    if (!key) return;
    const id = Number(key.slice("cloud:".length));
    let current = true;
    let address = "";
    fetchBinary(SongApi.streamPath(id)).then(
      ({ bytes, contentType }) => {
        if (!current) return;
        address = URL.createObjectURL(new Blob([bytes], contentType ? { type: contentType } : undefined));
        setCloud({ key, address });
      },
      () => {
        if (current) playerStore.getState().setPlaying(false);
      },
    );
    return () => {
      current = false;
      if (address) URL.revokeObjectURL(address);
      setCloud((held) => (held.key === key ? { key: "", address: "" } : held));
    };
  }, [key]);

  const requestPlay = useCallback((audio: HTMLAudioElement, requested: string) => {
    counter.current += 1;
    const token = counter.current;
    Promise.resolve(audio.play()).then(
      () => {
        if (counter.current === token) playerStore.getState().setPlaying(true);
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
      const failed = audio.error?.code === MEDIA_SOURCE_NOT_SUPPORTED;
      if (!failed || !source.startsWith("blob:") || audio.getAttribute("src") !== source) return;
      if (reloadedSource.current === source) return;
      reloadedSource.current = source;
      audio.load();
      if (store().playing) requestPlay(audio, source);
    };
    const onStop = () => {
      unload(audio);
      store().setCurrentTime(0);
      store().setDuration(0);
    };

    audio.addEventListener("loadedmetadata", onLoadedMetadata);
    audio.addEventListener("timeupdate", onTimeUpdate);
    audio.addEventListener("ended", onEnded);
    audio.addEventListener("error", onError);
    window.addEventListener(STOP_AUDIO_EVENT, onStop);
    return () => {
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
