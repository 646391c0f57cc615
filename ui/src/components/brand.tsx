/** The brand logo with its wordmark and subtitle. */
export function Brand({ wordmark, subtitle }: { wordmark: string; subtitle: string }) {
  return (
    <span className="brand">
      <img className="brand-logo" src="/assets/brand/kavro-logo.png" alt="" width={40} height={40} />
      <span className="brand-text">
        <span className="brand-wordmark">{wordmark}</span>
        <span className="brand-subtitle">{subtitle}</span>
      </span>
    </span>
  );
}
