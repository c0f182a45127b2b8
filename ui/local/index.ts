export { LocalPage } from "./local-page";
export { AUTO_CLEAN_KEY, cleanStaleLocalMetadata, installLocalMetadataReader } from "./startup";
