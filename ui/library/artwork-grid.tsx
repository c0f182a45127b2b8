import type { MouseEvent } from "react";
import { albumCover, singerAvatar, type Album, type Singer } from "../client";
import { useCachedImage } from "../state";
import { ImageWithPlaceholder } from "../widgets";

/** How one kind of card reads its record. */
interface CardKind<T> {
  kind: "singer" | "album";
  empty: string;
  /** The artwork's service path (the library page's cards in its `?v=` form). */
  path(item: T): string;
  /** The record's own address, shown while the path loads or after it failed; the library page has none. */
  fallback?(item: T): string;
  name(item: T): string;
  detail?(item: T): string | undefined;
}

export const SINGER_CARDS: CardKind<Singer> = {
  kind: "singer",
  empty: "当前空间还没有歌手。",
  path: (singer) => singerAvatar(singer, true).path,
  name: (singer) => singer.name,
};

export const ALBUM_CARDS: CardKind<Album> = {
  kind: "album",
  empty: "当前空间还没有专辑。",
  path: (album) => albumCover(album, true).path,
  name: (album) => album.title,
  detail: (album) => album.singerName,
};

/** Album cards of a singer's page: the plain cover path, falling back to the record's own address. */
export const DETAIL_ALBUM_CARDS: CardKind<Album> = {
  ...ALBUM_CARDS,
  empty: "这里还没有专辑。",
  path: (album) => albumCover(album).path,
  fallback: (album) => albumCover(album).fallback,
};

function Card({
  path,
  fallback,
  kind,
  name,
  detail,
  onOpen,
  onMenu,
}: {
  path: string;
  fallback: string;
  kind: "singer" | "album";
  name: string;
  detail?: string;
  onOpen(): void;
  onMenu(event: MouseEvent): void;
}) {
  const address = useCachedImage(path) || fallback;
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

/** Singers or albums as cards: a click opens one, a right click its menu. */
export function ArtworkGrid<T extends { id: number }>({
  items,
  cards,
  onOpen,
  onMenu,
}: {
  items: T[];
  cards: CardKind<T>;
  onOpen(item: T): void;
  onMenu(item: T, event: MouseEvent): void;
}) {
  if (items.length === 0) return <p className="library-empty">{cards.empty}</p>;
  return (
    <ul className="library-grid">
      {items.map((item) => (
        <Card
          key={item.id}
          path={cards.path(item)}
          fallback={cards.fallback?.(item) ?? ""}
          kind={cards.kind}
          name={cards.name(item)}
          detail={cards.detail?.(item)}
          onOpen={() => onOpen(item)}
          onMenu={(event) => onMenu(item, event)}
        />
      ))}
    </ul>
  );
}
