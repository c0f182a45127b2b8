export function LibraryPage() {
  return <section className="library-page" />;
}
