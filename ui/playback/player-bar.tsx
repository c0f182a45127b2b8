export function PlayerBar() {
  return <footer className="player-bar" />;
}
