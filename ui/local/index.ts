export { LocalPage } from "./local-page";
export { addDroppedSongs, droppedSongsText } from "./local-drop";
export { cleanStaleLocalMetadata } from "./startup";
