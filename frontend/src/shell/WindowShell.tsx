// The window's name, centred; stands in until the window's interface lands.
export function WindowShell({ title }: { title: string }) {
  return (
    <main className="flex h-full items-center justify-center bg-zinc-950 text-zinc-100">
      <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
    </main>
  );
}
