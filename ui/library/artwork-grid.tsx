import type { MouseEvent } from "react";
import { albumCover, singerAvatar, type Album, type Singer } from "../client";
import { useCachedImage } from "../local";
import { ImageWithPlaceholder } from "../shell/image-with-placeholder";

function Card({
  path,
  kind,
  name,
  detail,
  onOpen,
  onMenu,
}: {
  path: string;
  kind: "singer" | "album";
  name: string;
  detail?: string;
  onOpen(): void;
  onMenu(event: MouseEvent): void;
}) {
  const address = useCachedImage(path);
  return (
    <li>
      <button
        type="button"
        className={`library-card library-card-${kind}`}
        onClick={onOpen}
        onContextMenu={(event) => {
          event.preventDefault();
          onMenu(event);
        }}
      >
        <ImageWithPlaceholder src={address} kind={kind} text={name} className="library-card-art" />
        <span className="library-card-name">{name}</span>
        {detail && <span className="library-card-detail">{detail}</span>}
      </button>
    </li>
  );
}

export function SingerGrid({
  singers,
  onOpen,
  onMenu,
}: {
  singers: Singer[];
  onOpen(singer: Singer): void;
  onMenu(singer: Singer, event: MouseEvent): void;
}) {
  if (singers.length === 0) return <p className="library-empty">当前空间还没有歌手。</p>;
  return (
    <ul className="library-grid">
      {singers.map((singer) => (
        <Card
          key={singer.id}
          path={singerAvatar(singer, true).path}
          kind="singer"
          name={singer.name}
          onOpen={() => onOpen(singer)}
          onMenu={(event) => onMenu(singer, event)}
        />
      ))}
    </ul>
  );
}

export function AlbumGrid({
  albums,
  onOpen,
  onMenu,
}: {
  albums: Album[];
  onOpen(album: Album): void;
  onMenu(album: Album, event: MouseEvent): void;
}) {
  if (albums.length === 0) return <p className="library-empty">当前空间还没有专辑。</p>;
  return (
    <ul className="library-grid">
      {albums.map((album) => (
        <Card
          key={album.id}
          path={albumCover(album, true).path}
          kind="album"
          name={album.title}
          detail={album.singerName}
          onOpen={() => onOpen(album)}
          onMenu={(event) => onMenu(album, event)}
        />
      ))}
    </ul>
  );
}
