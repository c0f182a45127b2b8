import { Construction } from "lucide-react";

export interface PlaceholderPageProps {
  title: string;
}

/** Holds the slot of a page that a later part of the work builds. */
export function PlaceholderPage({ title }: PlaceholderPageProps) {
  return (
    <section className="page placeholder-page">
      <h1 className="page-title">{title}</h1>
      <div className="placeholder-body">
        <Construction size={28} aria-hidden="true" />
        <p>该页面正在建设中。</p>
      </div>
    </section>
  );
}
