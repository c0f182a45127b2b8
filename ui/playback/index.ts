export { PlayerBar } from "./PlayerBar";
