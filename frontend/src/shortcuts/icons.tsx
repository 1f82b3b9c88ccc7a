import { Icon, type IconNode, type LucideProps } from 'lucide-react';
import { forwardRef } from 'react';

export type { IconNode, LucideProps as IconProps };

// An icon of the shared set: 24×24 view box, round 2 px "currentColor" strokes.
export function createIcon(name: string, nodes: IconNode) {
  const Component = forwardRef<SVGSVGElement, LucideProps>(({ children, className, ...props }, ref) => {
    const hasContent = children !== undefined && children !== null && children !== false;
    // Content makes the icon meaningful, so it stays visible to assistive technology.
    const a11y = hasContent ? { 'aria-hidden': undefined } : {};
    return (
      <Icon ref={ref} iconNode={nodes} {...props} {...a11y} className={`lucide lucide-${name}${className ? ` ${className}` : ''}`}>
        {children}
      </Icon>
    );
  });
  Component.displayName = name;
  return Component;
}

export const CheckIcon = createIcon('check', [['path', { d: 'M20 6 9 17l-5-5', key: 'c1' }]]);

export const CopyIcon = createIcon('copy', [
  ['rect', { width: '14', height: '14', x: '8', y: '8', rx: '2', ry: '2', key: 'c1' }],
  ['path', { d: 'M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2', key: 'c2' }],
]);

export const LoaderCircleIcon = createIcon('loader-circle', [['path', { d: 'M21 12a9 9 0 1 1-6.219-8.56', key: 'c1' }]]);

export const SparklesIcon = createIcon('sparkles', [
  [
    'path',
    {
      d: 'M11.017 2.814a1 1 0 0 1 1.966 0l1.051 5.558a2 2 0 0 0 1.594 1.594l5.558 1.051a1 1 0 0 1 0 1.966l-5.558 1.051a2 2 0 0 0-1.594 1.594l-1.051 5.558a1 1 0 0 1-1.966 0l-1.051-5.558a2 2 0 0 0-1.594-1.594l-5.558-1.051a1 1 0 0 1 0-1.966l5.558-1.051a2 2 0 0 0 1.594-1.594z',
      key: 'c1',
    },
  ],
  ['path', { d: 'M20 2v4', key: 'c2' }],
  ['path', { d: 'M22 4h-4', key: 'c3' }],
  ['circle', { cx: '4', cy: '20', r: '2', key: 'c4' }],
]);

export const XIcon = createIcon('x', [
  ['path', { d: 'M18 6 6 18', key: 'c1' }],
  ['path', { d: 'm6 6 12 12', key: 'c2' }],
]);
