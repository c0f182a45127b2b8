import { Heart } from "lucide-react";
import { IconButton } from "../widgets";
import { useSongFavorite } from "./use-song-favorite";

/** The favourite mark of the current cloud song, for the player bar and the immersive player. */
export function FavoriteButton({ favorite }: { favorite: ReturnType<typeof useSongFavorite> }) {
  return (
    <IconButton label={favorite.favorited ? "取消收藏" : "收藏"} active={favorite.favorited} onClick={() => void favorite.toggle()}>
      <Heart size={18} aria-hidden="true" fill={favorite.favorited ? "currentColor" : "none"} />
    </IconButton>
  );
}
