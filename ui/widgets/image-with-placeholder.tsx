import { useEffect, useState } from "react";
import { Disc3, Music, UserRound } from "lucide-react";

export type ImageKind = "song" | "singer" | "album";

export interface ImageWithPlaceholderProps {
  src: string | null | undefined;
  kind: ImageKind;
  text: string | null | undefined;
  className?: string;
}

const ICONS = { song: Music, singer: UserRound, album: Disc3 } as const;

/** An image, or the kind's placeholder when there is none or it fails to load. */
export function ImageWithPlaceholder({ src, kind, text, className }: ImageWithPlaceholderProps) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  const name = (text ?? "").trim();
  const classes = ["art", `art-${kind}`, className].filter(Boolean).join(" ");

  if (src && !failed) {
    return <img className={classes} src={src} alt={name} decoding="async" onError={() => setFailed(true)} draggable={false} />;
  }
  const Icon = ICONS[kind];
  return (
    <div className={`${classes} art-placeholder`} role="img" aria-label={`${name}的默认图片`}>
      <Icon size={kind === "song" ? 16 : 22} strokeWidth={1.75} aria-hidden="true" />
      {kind !== "song" && <span className="art-letter">{name ? Array.from(name)[0] : "乐"}</span>}
    </div>
  );
}
