export { LocalPage } from "./local-page";
export { cleanStaleLocalMetadata } from "./startup";
