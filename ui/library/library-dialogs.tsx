import type { Album, Singer, Song } from "../client";
import { AlbumEditor } from "./album-editor";
import { DeleteDialog, type CatalogueTarget } from "./delete-dialog";
import { RenameDialog } from "./rename-dialog";
import { ReportDialog } from "./report-dialog";
import { SingerEditor } from "./singer-editor";
import { SongEditor } from "./song-editor";

/** The one editing dialog the library page may have open. */
export type LibraryDialog =
  | { kind: "rename"; song: Song }
  | { kind: "delete"; target: CatalogueTarget }
  | { kind: "report"; target: CatalogueTarget }
  | { kind: "song-editor"; song: Song }
  | { kind: "singer-editor"; singer: Singer | null }
  | { kind: "album-editor"; album: Album | null };

export const songTarget = (song: Song): CatalogueTarget => ({ kind: "song", id: song.id, name: song.title });
export const singerTarget = (singer: Singer): CatalogueTarget => ({ kind: "singer", id: singer.id, name: singer.name });
export const albumTarget = (album: Album): CatalogueTarget => ({ kind: "album", id: album.id, name: album.title });

export interface LibraryDialogsProps {
  dialog: LibraryDialog | null;
  singers: readonly Singer[];
  albums: readonly Album[];
  onClose(): void;
  onDone(text: string): void;
}

export function LibraryDialogs({ dialog, singers, albums, onClose, onDone }: LibraryDialogsProps) {
  if (!dialog) return null;
  const common = { onClose, onDone };
  switch (dialog.kind) {
    case "rename":
      return <RenameDialog song={dialog.song} {...common} />;
    case "delete":
      return <DeleteDialog target={dialog.target} {...common} />;
    case "report":
      return <ReportDialog target={dialog.target} {...common} />;
    case "song-editor":
      return <SongEditor song={dialog.song} singers={singers} albums={albums} {...common} />;
    case "singer-editor":
      return <SingerEditor singer={dialog.singer} {...common} />;
    case "album-editor":
      return <AlbumEditor album={dialog.album} singers={singers} {...common} />;
  }
}
