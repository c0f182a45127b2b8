/** The quick results panel's lines, as plain data: what each item shows and does. */
import type { Album, GlobalSearchResult, LyricMatch, Playlist, Singer, Song } from "../client";
import { stripMarkup } from "../library";

export type QuickChoice =
  | { kind: "song"; songs: Song[]; index: number }
  | { kind: "singer"; singer: Singer }
  | { kind: "album"; album: Album }
  | { kind: "playlist"; playlist: Playlist };

export interface QuickItem {
  key: string;
  mark: string;
  line1: string;
  line2: string;
  /** Absent for items that cannot be chosen (lyric matches). */
  choice?: QuickChoice;
}

export interface QuickSection {
  title: string;
  items: QuickItem[];
}

const songLine2 = (song: Song) =>
  `${song.singerName || "未知歌手"} / ${song.albumTitle || song.albumName || "未知专辑"}`;

/** The non-empty sections in their order: songs, singers, albums, playlists, lyrics. */
export function quickSections(result: GlobalSearchResult | null | undefined): QuickSection[] {
  const songs = result?.songs ?? [];
  const singers = result?.singers ?? [];
  const albums = result?.albums ?? [];
  const playlists = result?.playlists ?? [];
  const lyrics: LyricMatch[] = result?.lyricSongs ?? [];
  const sections: QuickSection[] = [
    {
      title: "歌曲",
      items: songs.map((song, index) => ({
        key: `song-${song.id}-${index}`,
        mark: "曲",
        line1: song.title,
        line2: songLine2(song),
        choice: { kind: "song", songs, index },
      })),
    },
    {
      title: "歌手",
      items: singers.map((singer) => ({
        key: `singer-${singer.id}`,
        mark: "人",
        line1: singer.name,
        line2: singer.genre || singer.language || "歌手",
        choice: { kind: "singer", singer },
      })),
    },
    {
      title: "专辑",
      items: albums.map((album) => ({
        key: `album-${album.id}`,
        mark: "辑",
        line1: album.title,
        line2: album.singerName || "专辑",
        choice: { kind: "album", album },
      })),
    },
    {
      title: "歌单",
      items: playlists.map((playlist) => ({
        key: `playlist-${playlist.id}`,
        mark: "单",
        line1: playlist.name,
        line2: `${playlist.songCount ?? 0} 首歌`,
        choice: { kind: "playlist", playlist },
      })),
    },
    {
      title: "歌词",
      items: lyrics.map((match, index) => ({
        key: `lyric-${match.songId}-${index}`,
        mark: "词",
        line1: match.title,
        line2: stripMarkup(match.lyricSnippet || match.singerName || ""),
      })),
    },
  ];
  return sections.filter((section) => section.items.length > 0);
}
